# The Dock preferences on X11: the stored record, the taskbar presence and the
# window icon (built-in, custom, animated while listening).
# Included from src/CMakeLists.txt after vorn_settings.

# The animation's two sprite strips (drawn by scripts/draw_dock_strips),
# compiled into the library as byte arrays.
set(VORN_DOCK_STRIPS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/dock_preferences/dock_strips_data.cpp)
set(VORN_DOCK_STRIP_FILES
  ${CMAKE_CURRENT_LIST_DIR}/artwork/dock-strip-classic.png
  ${CMAKE_CURRENT_LIST_DIR}/artwork/dock-strip-night.png)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORN_DOCK_STRIP_FILES})
set(dock_strips_text "// Made by CMake from the artwork folder's strips.\n#include <cstddef>\n\nnamespace vorn::dock_preferences {\n")
foreach(style classic night)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/artwork/dock-strip-${style}.png hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND dock_strips_text
    "extern const unsigned char k_${style}_strip[] = {${bytes}};\n"
    "extern const std::size_t k_${style}_strip_size = ${byte_count};\n")
endforeach()
string(APPEND dock_strips_text "}  // namespace vorn::dock_preferences\n")
file(GENERATE OUTPUT ${VORN_DOCK_STRIPS_CPP} CONTENT "${dock_strips_text}")

pkg_check_modules(LIBPNG_DOCK REQUIRED IMPORTED_TARGET libpng)
find_package(JPEG REQUIRED)
add_library(vorn_dock_preferences STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dock_animation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dock_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dock_preferences.cpp
  ${VORN_DOCK_STRIPS_CPP})
target_link_libraries(vorn_dock_preferences PUBLIC vorn_core vorn_settings vorn_support
  PRIVATE PkgConfig::LIBPNG_DOCK JPEG::JPEG)
