#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::documents {

// The most bytes word/document.xml may take once decompressed.
inline constexpr std::size_t k_max_docx_xml_bytes = 64 * 1024 * 1024;

inline constexpr const char* k_docx_missing_document =
    "This .docx file is missing word/document.xml — is it a real Word document?";
inline constexpr const char* k_docx_xml_too_large =
    "word/document.xml is larger than 64 MiB once decompressed and can't be imported.";

// The text of a Word document: the character data of word/document.xml with a
// line feed after each paragraph ("w:p"), untrimmed. Throws CommandError with
// the ZIP or XML reader's text, or one of the texts above.
std::string read_docx_text(std::string_view bytes);

// The text of a document.xml alone (the XML part of read_docx_text).
std::string read_document_xml_text(std::string_view xml);

}  // namespace vorn::documents
