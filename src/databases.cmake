# The four local databases, one library each, so that a feature links only the
# connection it uses.
if(NOT TARGET SQLiteCpp)
  find_package(SQLiteCpp REQUIRED)
endif()

set(_vorn_databases_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(vorn_notes_db STATIC
  ${_vorn_databases_dir}/notes/notes_db.cpp)
target_link_libraries(vorn_notes_db PUBLIC vorn_support SQLiteCpp)

# The documents store with its readers: the session reads the documents
# through this library alone.
find_package(ICU REQUIRED COMPONENTS uc)
add_library(vorn_documents_text STATIC ${_vorn_databases_dir}/documents/unicode_text.cpp)
target_include_directories(vorn_documents_text PUBLIC ${_vorn_databases_dir})
target_link_libraries(vorn_documents_text PUBLIC vorn_support PRIVATE ICU::uc)

add_library(vorn_documents_db STATIC
  ${_vorn_databases_dir}/documents/question_document_text.cpp
  ${_vorn_databases_dir}/documents/context_documents.cpp
  ${_vorn_databases_dir}/documents/context_summary_cache.cpp
  ${_vorn_databases_dir}/documents/resume_and_attachments.cpp
  ${_vorn_databases_dir}/documents/resume_db.cpp)
target_link_libraries(vorn_documents_db PUBLIC vorn_support vorn_documents_text SQLiteCpp)

add_library(vorn_conversations_db STATIC
  ${_vorn_databases_dir}/conversations/conversations_db.cpp)
target_link_libraries(vorn_conversations_db PUBLIC vorn_support SQLiteCpp)

add_library(vorn_usage_outbox_db STATIC
  ${_vorn_databases_dir}/usage_outbox/outbox_store.cpp
  ${_vorn_databases_dir}/usage_outbox/usage_outbox.cpp
  ${_vorn_databases_dir}/usage_outbox/wake_signal.cpp)
target_link_libraries(vorn_usage_outbox_db PUBLIC vorn_support SQLiteCpp)

unset(_vorn_databases_dir)
