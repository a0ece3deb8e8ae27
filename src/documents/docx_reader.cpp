#include "documents/docx_reader.hpp"

#include "documents/unicode_text.hpp"
#include "core/command_error.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <expat.h>

#include <cstring>
#include <memory>

namespace vorn::documents {
namespace {

constexpr const char* k_document_entry = "word/document.xml";

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

std::string archive_error(archive* a, const char* fallback) {
    const char* text = archive_error_string(a);
    return text != nullptr && *text != '\0' ? text : fallback;
}

// The entry's bytes, counted as they are decompressed so that a small archive
// cannot expand past the limit. A method the reader does not know fails
// before the first byte and counts as a missing entry.
std::string read_entry(archive* a) {
    std::string xml;
    char block[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, block, sizeof block);
        if (n == 0) return xml;
        if (n == ARCHIVE_WARN) throw CommandError(archive_error(a, "ZIP entry checksum mismatch"));  // a bad CRC
        if (n == ARCHIVE_FAILED && xml.empty()) throw CommandError(k_docx_missing_document);
        if (n < 0) throw CommandError(archive_error(a, "damaged ZIP entry"));
        if (xml.size() + static_cast<std::size_t>(n) > k_max_docx_xml_bytes) throw CommandError(k_docx_xml_too_large);
        xml.append(block, static_cast<std::size_t>(n));
    }
}

std::string document_xml(std::string_view bytes) {
    Archive a(archive_read_new());
    if (!a) throw CommandError("could not start the ZIP reader");
    // The seekable reader trusts the central directory: every method, with or without data descriptors.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        throw CommandError(archive_error(a.get(), "not a ZIP archive"));
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) throw CommandError(k_docx_missing_document);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) throw CommandError(archive_error(a.get(), "damaged ZIP archive"));
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr) name = archive_entry_pathname(entry);
        if (name == nullptr || std::strcmp(name, k_document_entry) != 0) continue;
        if (archive_entry_is_encrypted(entry)) throw CommandError(k_docx_missing_document);
        return read_entry(a.get());
    }
}

// ---- the XML events ----

struct XmlText {
    XML_Parser parser = nullptr;
    std::string text;
    int cdata_depth = 0;
    const char* refusal = nullptr;  // why the reading was stopped by us
};

void on_text(void* data, const XML_Char* s, int len) {
    auto* state = static_cast<XmlText*>(data);
    if (state->cdata_depth == 0) state->text.append(s, static_cast<std::size_t>(len));
}

void on_end(void* data, const XML_Char* name) {
    auto* state = static_cast<XmlText*>(data);
    if (std::strcmp(name, "w:p") == 0) state->text += '\n';
}

void on_cdata_start(void* data) { ++static_cast<XmlText*>(data)->cdata_depth; }
void on_cdata_end(void* data) { --static_cast<XmlText*>(data)->cdata_depth; }

void stop(XmlText* state, const char* why) {
    if (state->refusal == nullptr) state->refusal = why;
    XML_StopParser(state->parser, XML_FALSE);
}

// Only the five predefined entities and character references are read: a
// declared entity (and with it every entity expansion attack) or one the
// reader skipped stops the reading.
void on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
    stop(static_cast<XmlText*>(data), "entity declarations are not supported");
}

void on_skipped_entity(void* data, const XML_Char*, int) {
    stop(static_cast<XmlText*>(data), "undefined entity");
}

struct ParserFree {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

std::string read_document_xml_text(std::string_view xml) {
    if (xml.size() > static_cast<std::size_t>(INT32_MAX)) throw CommandError(k_docx_xml_too_large);
    // UTF-8 whatever the declaration says; no namespace processing, so "w:p" stays as written.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw CommandError("could not start the XML reader");
    XmlText state;
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetEndElementHandler(parser.get(), on_end);
    XML_SetCdataSectionHandler(parser.get(), on_cdata_start, on_cdata_end);
    XML_SetEntityDeclHandler(parser.get(), on_entity_declaration);
    XML_SetSkippedEntityHandler(parser.get(), on_skipped_entity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
        const char* why = state.refusal != nullptr ? state.refusal : XML_ErrorString(XML_GetErrorCode(parser.get()));
        throw CommandError("XML error at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                           std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ": " + why);
    }
    return std::move(state.text);
}

std::string read_docx_text(std::string_view bytes) {
    const std::string xml = document_xml(bytes);
    if (!is_valid_utf8(xml)) throw CommandError("word/document.xml is not valid UTF-8");
    return read_document_xml_text(xml);
}

}  // namespace vorn::documents
