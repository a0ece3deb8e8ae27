#pragma once

#include "documents/pdf_engine.hpp"
#include "documents/pdf_reader_protocol.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string_view>

namespace vorn::support {
class Runtime;
}

namespace vorn::documents {

inline constexpr const char* k_pdf_too_much_memory = "Couldn't open this PDF: reading it needs more than 1 GiB of memory";

// read_pdf_text and render_pdf_page, run in the reader program
// (`<resources>/native-bin/vorn-pdf-reader`) under its memory limit and
// `time_limit`. The answer is awaited on the runtime's own threads, holding
// no thread while the program works; the runtime's shutdown kills and reaps
// the program. `bytes` are handed over before the first suspension.
// A program that cannot start counts as an engine that did not load: logged
// once, and "Couldn't load the PDF engine." for every later PDF. Other
// failures throw CommandError "Couldn't open this PDF: " and the reason.
boost::asio::awaitable<PdfText> read_pdf_text_apart(
    support::Runtime& runtime, const std::filesystem::path& resources_dir, std::string_view bytes,
    std::chrono::milliseconds time_limit = pdf_reader::k_time_limit);
boost::asio::awaitable<PdfPages> render_pdf_page_apart(
    support::Runtime& runtime, const std::filesystem::path& resources_dir, std::string_view bytes,
    std::chrono::milliseconds time_limit = pdf_reader::k_time_limit);

}  // namespace vorn::documents
