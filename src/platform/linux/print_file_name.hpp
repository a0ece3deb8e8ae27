#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform::linux_desktop {

// The name the print dialog proposes for a document titled `title`: the title
// made safe for a file name ('/' and control characters become spaces,
// leading dots and surrounding blanks go, at most k_max_pdf_stem_bytes bytes
// cut on a character boundary), "Note" when nothing is left, and ".pdf".
inline constexpr std::size_t k_max_pdf_stem_bytes = 120;
std::string pdf_file_name(std::string_view title);

// The folder the print dialog last wrote a file to, kept in one small file.
// A folder that is not absolute or no longer exists counts as none.
std::filesystem::path remembered_print_folder(const std::filesystem::path& memory_file);
// Keeps the folder of `printed_file`; a failure is logged and dropped.
void remember_print_folder(const std::filesystem::path& memory_file, const std::filesystem::path& printed_file);

// Where the dialog proposes to write: the remembered folder, else `documents`,
// else `home`, joined with pdf_file_name(title).
std::filesystem::path proposed_pdf_path(std::string_view title, const std::filesystem::path& memory_file,
                                        const std::filesystem::path& documents, const std::filesystem::path& home);

}  // namespace vorn::platform::linux_desktop
