# The live listening session: its record, the listen context and its commands,
# the answer instructions, the transcript stores, the listen requests and the
# realtime credential. Included from src/CMakeLists.txt.

find_package(ICU REQUIRED COMPONENTS uc i18n)

add_library(vorn_realtime STATIC
  ${CMAKE_CURRENT_LIST_DIR}/answer_cues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answer_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answer_instructions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/apply_listen_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/credential_mint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/end_of_turn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listen_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listen_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/question_detection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/question_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/response_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_stop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/writer_channel.cpp)
target_link_libraries(vorn_realtime PUBLIC vorn_core vorn_account vorn_capture vorn_documents_db vorn_usage_outbox_db
  vorn_support PRIVATE vorn_chat ICU::uc ICU::i18n)
