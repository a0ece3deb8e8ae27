#pragma once

#include "documents/document_store.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::documents {

// The most bytes an imported file may hold.
inline constexpr std::size_t k_max_import_bytes = 50 * 1024 * 1024;

inline constexpr const char* k_not_regular_file = "Only regular files can be imported.";
inline constexpr const char* k_file_too_large = "This file is larger than 50 MiB and can't be imported.";
inline constexpr const char* k_sign_in_to_transcribe =
    "Sign in to transcribe an image or scanned PDF. Text-based PDF and DOCX files can be imported without a "
    "connection.";
inline constexpr const char* k_no_text_found =
    "Couldn't find any text in that file — it may be a scanned image without a text layer.";
inline constexpr const char* k_scan_pages_too_tall =
    "This PDF's pages are more than 4 times as tall as they are wide, so they can't be transcribed.";

inline constexpr const char* k_transcription_prompt =
    "Transcribe all readable text from this document image exactly as it appears, preserving structure (headings, "
    "sections, bullet points) where it helps readability. Output only the transcribed content — no commentary, no "
    "preamble, no markdown code fences.";

// The last component of the path, invalid UTF-8 replaced; "document" without one.
std::string import_file_name(const std::string& path);
// The lower-cased text after the last "." of the name; none for ".pdf" or "..".
std::optional<std::string> import_extension(const std::string& file_name);

// The whole file: regular files only (opened without blocking, so a FIFO
// never waits for a writer), at most 50 MiB. Throws CommandError.
std::string read_import_file(const std::string& path);

// The transcribed text of one image data URL, from the backend's vision
// endpoint, untrimmed. Throws CommandError / HttpError with the failure's text.
boost::asio::awaitable<std::string> transcribe_document_image(App& app, std::string token,
                                                              std::string image_data_url);

// Reads, converts and trims one document: DOCX and text PDFs locally, images
// and scanned PDFs (their first five pages) through the vision endpoint.
// A DOCX is read on the runtime's blocking pool, a PDF in the reader program. Throws with the
// failure's text; nothing is stored here.
boost::asio::awaitable<ImportedDocument> import_document_text(App& app, std::string path,
                                                              std::optional<std::string> token);

}  // namespace vorn::documents
