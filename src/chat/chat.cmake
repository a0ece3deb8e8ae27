# Chat answers streamed to the calling window: text chat, Claude chat and
# vision chat.
# Included from src/CMakeLists.txt after vorn_account.

find_package(ICU REQUIRED COMPONENTS uc)

add_library(vorn_chat STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chat_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/claude_chat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_timeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streamed_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_chat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vision_chat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vision_request.cpp)
target_link_libraries(vorn_chat PUBLIC vorn_account vorn_core vorn_support PRIVATE ICU::uc)
