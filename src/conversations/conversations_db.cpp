#include "conversations/conversations_db.hpp"

#include "core/command_error.hpp"
#include "support/sqlite.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <stdexcept>
#include <system_error>

namespace vorn::conversations {
namespace {

constexpr const char* k_file_name = "conversations.db";

constexpr const char* k_create_schema = R"sql(
CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    type TEXT NOT NULL,
    createdAt INTEGER NOT NULL,
    updatedAt INTEGER NOT NULL,
    totalTokens INTEGER NOT NULL DEFAULT 0,
    noteIds TEXT,
    tags TEXT,
    pinned INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS conversation_messages (
    id TEXT PRIMARY KEY,
    conversationId TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    type TEXT NOT NULL,
    timestamp INTEGER NOT NULL,
    tokensUsed INTEGER,
    audioUrl TEXT,
    imageUrl TEXT,
    model TEXT
);
CREATE INDEX IF NOT EXISTS idx_conversation_messages_conv ON conversation_messages(conversationId);
)sql";

}  // namespace

std::int64_t now_millis(const Clock& clock) {
    const auto since_epoch = clock().time_since_epoch();
    if (since_epoch < std::chrono::system_clock::duration::zero())
        throw CommandError("second time provided was later than self");
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::unique_ptr<ConversationsDb> open_conversations_db(const std::filesystem::path& data_dir) {
    SQLite::Database db = support::open_database(data_dir, k_file_name);
    db.exec("PRAGMA journal_mode = 'WAL';");
    // Foreign keys hold per connection, and this is the only one.
    db.exec("PRAGMA foreign_keys = 'ON';");
    db.exec(k_create_schema);
    return std::make_unique<ConversationsDb>(std::move(db));
}

}  // namespace vorn::conversations
