# The settings record and store file, and the app information commands.
# Included from src/CMakeLists.txt after vorn_core.

add_library(vorn_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp)
target_link_libraries(vorn_settings PUBLIC vorn_core vorn_support)

add_library(vorn_app_info STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../app_info/app_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../app_info/commands.cpp)
target_link_libraries(vorn_app_info PUBLIC vorn_core vorn_shell vorn_support)
