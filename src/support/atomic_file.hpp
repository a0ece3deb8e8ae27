#pragma once

#include <filesystem>
#include <string_view>

namespace vorn::support {

// Replaces `file` with `bytes` so that a crash at any moment leaves either the
// old file or the new one: the bytes go to "<file>.tmp" in the same folder,
// which is flushed to disk, renamed over `file`, and the folder flushed too.
// Creates the folder when it is missing. Throws std::runtime_error
// ("failed to write vorn-settings.json: Permission denied").
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vorn::support
