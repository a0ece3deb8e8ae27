#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorn::support {

// A store file found unreadable and moved aside, so that nothing written later
// replaces what the user had: the damaged copy stays for them or for support.
struct SetAsideStore {
    std::filesystem::path file;      // where the store lives
    std::filesystem::path moved_to;  // the damaged copy
    std::string reason;
};

// "<name>.damaged-<UTC time>" beside `file`: "vorn-settings.json.damaged-20270102T030405Z".
std::filesystem::path damaged_copy_name(const std::filesystem::path& file, std::chrono::system_clock::time_point at);

// Moves `file` (and the journal files SQLite keeps beside it) to its damaged
// copy's name, logs a warning naming both and the reason, and keeps a note of
// it for set_aside_stores(). Nothing when the move fails: that is logged as an
// error, and the file stays where it was.
std::optional<std::filesystem::path> set_aside_store(const std::filesystem::path& file, std::string_view reason);

// The stores of folder `dir` this process has set aside, oldest first. The
// notes are the process's, like its log: each folder's are its own.
std::vector<SetAsideStore> set_aside_stores(const std::filesystem::path& dir);

// The whole content of `file`; nothing when there is no such file. Throws
// std::runtime_error when it exists but cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& file);

// The one rule for a store read at start-up: `parse` turns the file's bytes
// into the store's value and throws (any std::exception) when it cannot. A
// missing file gives nothing; an unreadable one is set aside first
// (set_aside_store) and gives nothing, so the store starts empty and its next
// write cannot replace the user's data.
template <class Parse>
auto read_store_file(const std::filesystem::path& file, Parse&& parse)
    -> std::optional<std::invoke_result_t<Parse, std::string_view>> {
    try {
        auto bytes = read_file_bytes(file);
        if (!bytes) return std::nullopt;
        return parse(std::string_view(*bytes));
    } catch (const std::exception& e) {
        set_aside_store(file, e.what());
        return std::nullopt;
    }
}

}  // namespace vorn::support
