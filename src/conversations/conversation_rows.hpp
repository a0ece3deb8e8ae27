#pragma once

#include "conversations/conversation_records.hpp"
#include "conversations/conversations_db.hpp"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::conversations {

// The most conversations kept: beyond it the oldest unpinned ones go.
inline constexpr std::int64_t k_conversation_cap = 100;

// The row functions run on a connection the caller has locked; they take no
// lock and open no transaction. Failures throw std::runtime_error with
// SQLite's text, "Query returned no rows", a column-type text or the clock's.

// The conversation `id` with its messages by ascending timestamp.
Conversation load_conversation(SQLite::Database& db, const std::string& id);

// Stores a new, unpinned conversation (and its first message when given), then
// applies the cap: the oldest unpinned conversations beyond the 100 go, with
// their messages, but never the one just stored. Returns the new id.
std::string insert_conversation(SQLite::Database& db, const Clock& clock, const std::string& title,
                                const std::string& type, const std::optional<NewConversationMessage>& first);

// Stores a message; the conversation's updatedAt becomes the time of storing
// and its totalTokens grows by tokensUsed (0 when absent), saturating at the
// 64-bit limits. An unknown conversation fails with "FOREIGN KEY constraint
// failed". Returns the new message's id.
std::string insert_conversation_message(SQLite::Database& db, const Clock& clock,
                                        const std::string& conversation_id, const NewConversationMessage& message);

}  // namespace vorn::conversations
