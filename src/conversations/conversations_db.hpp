#pragma once

#include "support/guarded.hpp"

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

namespace vorn::conversations {

// The one connection to conversations.db, opened with foreign keys on so that
// deleting a conversation takes its messages with it.
class ConversationsDb {
public:
    static constexpr std::string_view k_name = "ConversationsDb";

    explicit ConversationsDb(SQLite::Database connection) : m_connection(std::move(connection)) {}

    support::Guarded<SQLite::Database>& connection() { return m_connection; }

private:
    support::Guarded<SQLite::Database> m_connection;
};

// Opens conversations.db in data_dir (creating both when missing) and creates
// its tables. Throws std::runtime_error with the system's or SQLite's error text.
std::unique_ptr<ConversationsDb> open_conversations_db(const std::filesystem::path& data_dir);

}  // namespace vorn::conversations
