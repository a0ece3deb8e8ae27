# The documents feature: the store's commands, the imports (DOCX, PDF through
# the engine plug-in, images through the backend) and the context summary.
# Included from src/CMakeLists.txt after vorn_chat.

pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)

# The DOCX reader alone, so that its fuzz target links nothing else.
add_library(vorn_docx_reader STATIC ${CMAKE_CURRENT_LIST_DIR}/docx_reader.cpp)
target_link_libraries(vorn_docx_reader PUBLIC vorn_documents_text PRIVATE PkgConfig::LIBARCHIVE PkgConfig::EXPAT)

add_library(vorn_documents STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_store.cpp)
target_link_libraries(vorn_documents PUBLIC vorn_documents_db vorn_docx_reader vorn_app_core vorn_account vorn_chat
  vorn_support)
