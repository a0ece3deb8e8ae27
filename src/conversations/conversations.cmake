# The conversation history: its records and row functions beside the
# conversations.db connection, and the commands. Included from
# src/CMakeLists.txt after vorn_core.

target_sources(vorn_conversations_db PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/conversation_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conversation_rows.cpp)

add_library(vorn_conversations STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp)
target_link_libraries(vorn_conversations PUBLIC vorn_conversations_db vorn_core vorn_support)
