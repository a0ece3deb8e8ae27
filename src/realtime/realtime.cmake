# The live listening session, in four rooms, each including only those below
# it: session_record/ (the session record, its listen requests, transcript and
# writer channel), context/ (the listen context and its store, the
# instructions, the session update, the context sources), answers/ (end of
# turn, question detection, the listen requests' operations and their
# scheduler, cues, answer events, reading follow) and connection/ (the
# credential, the transport, the server events, start and stop, the capture's
# route). commands.cpp assembles them. Included from src/CMakeLists.txt.

find_package(ICU REQUIRED COMPONENTS uc i18n)

add_library(vorn_realtime STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/audio_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/credential_mint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/server_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/session_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/session_stop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/transcript.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_record/transcript_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connection/transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_record/writer_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/answer_cues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/answer_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/end_of_turn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/listen_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/question_detection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/question_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/reading_follow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/response_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answers/scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context/answer_instructions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context/apply_listen_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context/context_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context/listen_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context/session_update.cpp)
target_link_libraries(vorn_realtime PUBLIC vorn_core vorn_account vorn_capture vorn_documents_db vorn_usage_outbox_db
  vorn_support PRIVATE vorn_chat ICU::uc ICU::i18n)
