# The front-end build: web/dist is made by Vite and then embedded into the
# executable, so one `cmake --build` makes everything.
find_program(NPM_EXECUTABLE npm REQUIRED)

set(VORN_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(VORN_WEB_DIST ${VORN_WEB_DIR}/dist)
set(VORN_WEB_STAMP ${CMAKE_BINARY_DIR}/web-build.stamp)

file(GLOB_RECURSE VORN_WEB_SOURCES CONFIGURE_DEPENDS
  ${VORN_WEB_DIR}/src/*
  ${VORN_WEB_DIR}/public/*)
list(APPEND VORN_WEB_SOURCES
  ${VORN_WEB_DIR}/index.html
  ${VORN_WEB_DIR}/package.json
  ${VORN_WEB_DIR}/package-lock.json
  ${VORN_WEB_DIR}/vite.config.ts)

add_custom_command(
  OUTPUT ${VORN_WEB_STAMP}
  COMMAND ${NPM_EXECUTABLE} run build --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${VORN_WEB_STAMP}
  WORKING_DIRECTORY ${VORN_WEB_DIR}
  DEPENDS ${VORN_WEB_SOURCES}
  COMMENT "Building the front-end (web/dist)"
  VERBATIM)
add_custom_target(web_dist DEPENDS ${VORN_WEB_STAMP})
