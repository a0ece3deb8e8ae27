#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::documents {

inline constexpr const char* k_pdf_engine_file = "libvorn-pdf-engine.so";
inline constexpr const char* k_pdf_engine_unavailable = "Couldn't load the PDF engine.";

inline constexpr int k_thumbnail_width = 240;
inline constexpr int k_scan_page_width = 1400;
inline constexpr int k_max_scan_pages = 5;

struct PdfText {
    std::string text;                      // each page's text and "\n"; nothing for a page without text
    std::optional<std::string> thumbnail;  // PNG of the first page, 240 pixels wide
};

struct PdfPages {
    std::vector<std::string> images;  // PNGs of the first five pages that rendered, in page order
    std::size_t tried = 0;            // pages that exist among the first five
    std::size_t too_tall = 0;         // of those, pages refused for their height
};

// Where the engine plug-in is taken from: the first of `<resources>/../lib`,
// `<resources>/resources` and `<resources>` that holds it, else the last.
std::filesystem::path pdf_engine_path(const std::filesystem::path& resources_dir);

// The engine is loaded once per process, from the first of `<resources>/../lib`,
// `<resources>/resources` and `<resources>` that holds the plug-in; a failed load
// is logged once and every later call fails with "Couldn't load the PDF engine.".
// Every call into the engine holds one process-wide lock. Open failures throw
// CommandError "Couldn't open this PDF: " and the engine's text.
PdfText read_pdf_text(const std::filesystem::path& resources_dir, std::string_view bytes);
PdfPages render_pdf_page(const std::filesystem::path& resources_dir, std::string_view bytes);

}  // namespace vorn::documents
