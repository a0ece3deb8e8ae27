# The documents feature: the store's commands, the imports (DOCX, PDF through
# the engine plug-in, images through the backend) and the context summary.
# Included from src/CMakeLists.txt after vorn_chat.

pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)

# The DOCX reader alone, so that its fuzz target links nothing else.
add_library(vorn_docx_reader STATIC ${CMAKE_CURRENT_LIST_DIR}/docx_reader.cpp)
target_link_libraries(vorn_docx_reader PUBLIC vorn_documents_text PRIVATE PkgConfig::LIBARCHIVE PkgConfig::EXPAT)


# The PDF engine's host side: it loads the plug-in (tools/pdf_engine) at run time.
add_library(vorn_pdf_engine_host STATIC ${CMAKE_CURRENT_LIST_DIR}/pdf_engine.cpp)
target_include_directories(vorn_pdf_engine_host PRIVATE ${PROJECT_SOURCE_DIR}/tools/pdf_engine)
target_link_libraries(vorn_pdf_engine_host PUBLIC vorn_documents_text vorn_support PRIVATE ${CMAKE_DL_LIBS})

add_library(vorn_documents STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context_summary_request.cpp)
target_link_libraries(vorn_documents PUBLIC vorn_documents_db vorn_docx_reader vorn_pdf_engine_host
  vorn_notes vorn_core vorn_account vorn_chat vorn_support)
# The app reads PDFs through the reader program, which loads the engine, both
# from its resources: build them with the feature.
add_dependencies(vorn_documents vorn-pdf-engine vorn-pdf-reader)
