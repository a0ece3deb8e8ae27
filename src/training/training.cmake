# Practice: the prep sheet, the review, the typed practice turn and the company
# research against the backend, and the training-speech commands.
# Included from src/CMakeLists.txt after vorn_chat.

add_library(vorn_training STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/company_research.cpp
  ${CMAKE_CURRENT_LIST_DIR}/practice_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/practice_review.cpp
  ${CMAKE_CURRENT_LIST_DIR}/practice_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prep_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/training_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/training_turn.cpp)
target_link_libraries(vorn_training PUBLIC vorn_chat vorn_account vorn_core vorn_support)

add_library(vorn_training_speech STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../training_speech/training_speech.cpp)
target_link_libraries(vorn_training_speech PUBLIC vorn_core vorn_support)
