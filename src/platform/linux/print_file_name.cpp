/*
 * Works out the path a print dialog proposes for a PDF, and remembers the folder used last.
 * proposed_pdf_path joins a folder, which remember_print_folder may have stored after an earlier
 * print, with the name pdf_file_name makes from the title. Problems with the remembered folder
 * never reach the caller: it then counts as absent and the next choice is taken.
 */
#include "platform/linux/print_file_name.hpp"

#include "support/atomic_file.hpp"
#include "support/log.hpp"
#include "support/store_file.hpp"

#include <algorithm>
#include <system_error>

namespace vorn::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

bool is_blank(char c) { return c == ' '; }

// C0 controls, DEL and the C1 controls (U+0080..U+009F, bytes C2 80..C2 9F).
std::string without_controls(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto c = static_cast<unsigned char>(title[i]);
        if (c < 0x20 || c == 0x7F || c == '/') {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < title.size() && static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(title[i + 1]) <= 0x9F) {
            out += ' ';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view bounded(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

bool ends_with_pdf(std::string_view s) {
    if (s.size() < 4) return false;
    std::string tail(s.substr(s.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".pdf";
}

bool is_folder(const fs::path& p) {
    // With an error code the test does not throw; a folder that cannot be examined counts as none.
    std::error_code ec;
    return !p.empty() && p.is_absolute() && fs::is_directory(p, ec);
}

}  // namespace

std::string pdf_file_name(std::string_view title) {
    const std::string cleaned = without_controls(title);
    std::string_view stem = trimmed(cleaned);
    while (!stem.empty() && (stem.front() == '.' || is_blank(stem.front()))) stem.remove_prefix(1);
    // Trimmed again, since the cut may fall right behind a space. The limit leaves out an added
    // ".pdf", so the name can reach 124 bytes.
    stem = trimmed(bounded(stem, k_max_pdf_stem_bytes));
    if (stem.empty()) return "Note.pdf";
    // "Report.PDF" keeps its own ending and does not become "Report.PDF.pdf".
    if (ends_with_pdf(stem) && stem.size() > 4) return std::string(stem);
    return std::string(stem) + ".pdf";
}

fs::path remembered_print_folder(const fs::path& memory_file) {
    std::optional<std::string> bytes;
    try {
        bytes = support::read_file_bytes(memory_file);
    } catch (const std::exception&) {
        return {};
    }
    if (!bytes) return {};
    const fs::path folder(std::string(trimmed(*bytes)));
    return is_folder(folder) ? folder : fs::path();
}

void remember_print_folder(const fs::path& memory_file, const fs::path& printed_file) {
    const fs::path folder = printed_file.parent_path();
    // A relative file name has no absolute parent, so it leaves the folder remembered before in
    // place.
    if (!is_folder(folder)) return;
    try {
        support::write_file_atomically(memory_file, folder.string());
    } catch (const std::exception& e) {
        support::logger("vorn::platform")->warn("could not keep the print folder: {}", e.what());
    }
}

fs::path proposed_pdf_path(std::string_view title, const fs::path& memory_file, const fs::path& documents,
                           const fs::path& home) {
    fs::path folder = remembered_print_folder(memory_file);
    // `home` is the last resort and is taken without a check.
    if (folder.empty()) folder = is_folder(documents) ? documents : home;
    return folder / pdf_file_name(title);
}

}  // namespace vorn::platform::linux_desktop
