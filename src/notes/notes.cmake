# The notes store: records, row writes and the notes and folders commands.
# Included from src/CMakeLists.txt after vorn_app_core.

add_library(vorn_notes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notes_store.cpp)
target_link_libraries(vorn_notes PUBLIC vorn_notes_db vorn_app_core vorn_support)
