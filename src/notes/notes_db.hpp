#pragma once

#include "support/guarded.hpp"

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::notes {

inline constexpr const char* k_clock_before_epoch = "second time provided was later than self";

// The one connection to notes.db; every reader and writer of notes and folders
// goes through its lock.
class NotesDb {
public:
    static constexpr std::string_view k_name = "NotesDb";
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit NotesDb(SQLite::Database connection) : m_connection(std::move(connection)) {}

    support::Guarded<SQLite::Database>& connection() { return m_connection; }

    // The wall clock as whole milliseconds since the Unix epoch, rounded down.
    // A clock set before the epoch throws CommandError(k_clock_before_epoch).
    // Read under the connection's lock, so every stamp of one write agrees.
    std::int64_t now_ms() const;

    // Tests set the clock before the first command; the system clock otherwise.
    void set_clock(Clock clock) { m_clock = std::move(clock); }

    // The room to reserve for a listing's answer: the size the same listing
    // (statement and arguments) answered last time, with space for the page's
    // envelope, or 0. Both are called under the connection's lock.
    std::size_t listing_bytes(const std::string& listing) const;
    void set_listing_bytes(const std::string& listing, std::size_t bytes);

private:
    support::Guarded<SQLite::Database> m_connection;
    Clock m_clock = [] { return std::chrono::system_clock::now(); };
    std::map<std::string, std::size_t> m_listing_bytes;  // a few listings at most
};

// Opens notes.db in data_dir (creating both when missing), brings its schema up
// to date and marks interrupted automatic notes as failed. Throws
// std::runtime_error with the system's or SQLite's error text.
std::unique_ptr<NotesDb> open_notes_db(const std::filesystem::path& data_dir);

}  // namespace vorn::notes
