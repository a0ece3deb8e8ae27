/*
 * Moves unreadable store files out of the way under a dated name and remembers each move for the
 * life of the process. set_aside_store picks a free name, renames the file, then its companions,
 * and adds a note to one shared list, which set_aside_stores later filters by folder.
 * read_file_bytes keeps a missing file apart from an unreadable one, so that only the second leads
 * to a move.
 */
#include "support/store_file.hpp"

#include "support/guarded.hpp"
#include "support/log.hpp"

#include <array>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vorn::support {
namespace {

auto log() { return logger("vorn::store"); }

Guarded<std::vector<SetAsideStore>>& notes() {
    static Guarded<std::vector<SetAsideStore>> list;
    return list;
}

// A database's rollback journal and write-ahead log belong to its content.
constexpr std::array<std::string_view, 3> k_companion_suffixes{"-journal", "-wal", "-shm"};

std::filesystem::path with_suffix(const std::filesystem::path& file, std::string_view suffix) {
    auto out = file;
    // Appends to the last name itself, where `/` would start a child: "a.db" and "-wal" give
    // "a.db-wal".
    out += std::string(suffix);
    return out;
}

}  // namespace

std::filesystem::path damaged_copy_name(const std::filesystem::path& file, std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // The suffix takes 25 characters and its terminator one more, so 32 is enough for a four-digit
    // year.
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), ".damaged-%Y%m%dT%H%M%SZ", &utc);
    return with_suffix(file, text.data());
}

std::optional<std::filesystem::path> set_aside_store(const std::filesystem::path& file, std::string_view reason) {
    std::error_code error;
    // Only a file is moved: a folder or a device in the store's place is no
    // store of ours, and the store's writes fail on it with their own reason.
    if (!std::filesystem::is_regular_file(file, error)) {
        log()->error("[store] {} cannot be read ({}) and is not a file; left where it is", file.string(), reason);
        return std::nullopt;
    }
    auto target = damaged_copy_name(file, std::chrono::system_clock::now());
    // Two in the same second keep both copies.
    for (int n = 2; std::filesystem::exists(target, error); ++n)
        target = with_suffix(damaged_copy_name(file, std::chrono::system_clock::now()), "-" + std::to_string(n));
    // The main file goes first: if this fails, nothing has moved and no note is made.
    std::filesystem::rename(file, target, error);
    if (error) {
        log()->error("[store] {} cannot be read ({}) and could not be moved aside: {}", file.string(), reason,
                     error.message());
        return std::nullopt;
    }
    // A journal left behind would carry the name that a new database at this path uses for its
    // own, so each one follows the damaged copy and stays paired with it.
    for (const auto suffix : k_companion_suffixes) {
        const auto companion = with_suffix(file, suffix);
        if (std::filesystem::exists(companion, error)) std::filesystem::rename(companion, with_suffix(target, suffix), error);
    }
    log()->warn("[store] {} cannot be read ({}); moved aside as {}, the store starts empty", file.string(), reason,
                target.filename().string());
    notes().with([&](auto& list) { list.push_back({file, target, std::string(reason)}); });
    return target;
}

std::vector<SetAsideStore> set_aside_stores(const std::filesystem::path& dir) {
    return notes().with([&](const auto& list) {
        std::vector<SetAsideStore> out;
        // Paths are compared as written, so `dir` must be spelled as it was when the file's path
        // was built; "data/" does not match the parent "data".
        for (const auto& note : list)
            if (note.file.parent_path() == dir) out.push_back(note);
        return out;
    });
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& file) {
    std::error_code error;
    // A failed check is not taken for a missing file: it goes on to the open below, which decides.
    if (!std::filesystem::exists(file, error) && !error) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    // With an empty file the insertion sets the fail bit on `bytes`, not on `in`, so the result is
    // an empty string and no error.
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) throw std::runtime_error("the file cannot be opened or read");
    return std::move(bytes).str();
}

}  // namespace vorn::support
