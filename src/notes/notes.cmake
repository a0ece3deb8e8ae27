# The notes store: records, row writes, the notes and folders commands, and
# the automatic notes with their streamed session record.
# Included from src/CMakeLists.txt after vorn_core and vorn_chat.

add_library(vorn_notes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/automatic_note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note_summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note_summary_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notes_store.cpp)
target_link_libraries(vorn_notes PUBLIC vorn_notes_db vorn_chat vorn_account vorn_core vorn_support)
