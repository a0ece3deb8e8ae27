#pragma once

#include "support/guarded.hpp"

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace vorn::conversations {

// Where stored times come from: the system clock, or a fixed time in tests.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// Milliseconds since the epoch, rounded down. A clock before the epoch fails
// with "second time provided was later than self".
std::int64_t now_millis(const Clock& clock);

// The one connection to conversations.db, opened with foreign keys on so that
// deleting a conversation takes its messages with it.
class ConversationsDb {
public:
    static constexpr std::string_view k_name = "ConversationsDb";

    explicit ConversationsDb(SQLite::Database connection) : m_connection(std::move(connection)) {}

    support::Guarded<SQLite::Database>& connection() { return m_connection; }

    // Replaced only before the first command runs (tests fix the time).
    const Clock& clock() const { return m_clock; }
    void set_clock(Clock clock) { m_clock = std::move(clock); }

private:
    support::Guarded<SQLite::Database> m_connection;
    Clock m_clock = [] { return std::chrono::system_clock::now(); };
};

// Opens conversations.db in data_dir (creating both when missing) and creates
// its tables. Throws std::runtime_error with the system's or SQLite's error text.
std::unique_ptr<ConversationsDb> open_conversations_db(const std::filesystem::path& data_dir);

}  // namespace vorn::conversations
