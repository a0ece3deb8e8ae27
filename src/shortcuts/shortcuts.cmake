# The global shortcuts: the accelerator grammar, the hot-key plug-in over the
# desktop's grabs, the registry of the ten kinds and what a press does.
# Included from src/CMakeLists.txt after vorn_windows.

add_library(vorn_shortcuts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/accelerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/global_shortcut_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp)
target_link_libraries(vorn_shortcuts PUBLIC vorn_core vorn_windows vorn_settings vorn_cursor_private vorn_support)
