/*
 * Reads and writes conversation rows on a connection that the caller has locked. load_conversation
 * builds a whole record from two queries, and insert_conversation hands its first message to
 * insert_conversation_message before trimming old rows. Both inserts run several statements
 * without a transaction of their own, so the caller must wrap them in one to keep a failure from
 * leaving part of the work behind.
 */
#include "conversations/conversation_rows.hpp"

#include "core/command_error.hpp"
#include "support/sqlite.hpp"
#include "support/uuid.hpp"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <limits>
#include <stdexcept>

namespace vorn::conversations {
namespace {

// The handlers in commands.cpp throw the same text for an unknown id, so the two must stay alike.
constexpr const char* k_no_rows = "Query returned no rows";

[[noreturn]] void wrong_type(const SQLite::Column& column, int index) { support::throw_column_type_error(column, index); }

// Columns read strictly: a value of another type is an error, never converted.
std::string text_at(SQLite::Statement& row, int index) {
    // Column indexes start at 0, while the bind indexes used in this code start at 1.
    const SQLite::Column column = row.getColumn(index);
    if (!column.isText()) wrong_type(column, index);
    return column.getString();
}

std::int64_t integer_at(SQLite::Statement& row, int index) {
    const SQLite::Column column = row.getColumn(index);
    if (!column.isInteger()) wrong_type(column, index);
    return column.getInt64();
}

// Only NULL gives an empty optional; a value that is neither NULL nor text still throws through
// text_at.
std::optional<std::string> optional_text_at(SQLite::Statement& row, int index) {
    if (row.getColumn(index).isNull()) return std::nullopt;
    return text_at(row, index);
}

std::optional<std::int64_t> optional_integer_at(SQLite::Statement& row, int index) {
    if (row.getColumn(index).isNull()) return std::nullopt;
    return integer_at(row, index);
}

// The bind overload without a value binds NULL, so an empty optional is stored as NULL and reads
// back as empty through the optional readers.
template <class T>
void bind_optional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value)
        statement.bind(index, *value);
    else
        statement.bind(index);
}

}  // namespace

Conversation load_conversation(SQLite::Database& db, const std::string& id) {
    Conversation c;
    // Taken from the argument, which is why the query below does not select it.
    c.id = id;
    SQLite::Statement head(db,
                           "SELECT title, type, createdAt, updatedAt, totalTokens, noteIds, tags, pinned "
                           "FROM conversations WHERE id = ?1");
    head.bind(1, id);
    // An unknown id stops here, before the message query, which would simply find no rows and make
    // it look like an empty conversation.
    if (!head.executeStep()) throw CommandError(k_no_rows);
    // The indexes follow the order of the SELECT list above; a column added or moved there shifts
    // them.
    c.title = text_at(head, 0);
    c.type = text_at(head, 1);
    c.created_at = integer_at(head, 2);
    c.updated_at = integer_at(head, 3);
    c.total_tokens = integer_at(head, 4);
    c.note_ids = optional_text_at(head, 5);
    c.tags = optional_text_at(head, 6);
    // Any nonzero integer counts as pinned, in line with the CASE in toggle_pin.
    c.pinned = integer_at(head, 7) != 0;

    // Messages with equal timestamps have no defined order among themselves. A conversation
    // without any leaves the vector empty, which is not an error.
    SQLite::Statement rows(db,
                           "SELECT id, conversationId, role, content, type, timestamp, tokensUsed, audioUrl, "
                           "imageUrl, model FROM conversation_messages WHERE conversationId = ?1 "
                           "ORDER BY timestamp ASC");
    rows.bind(1, id);
    while (rows.executeStep()) {
        ConversationMessage m;
        m.id = text_at(rows, 0);
        m.conversation_id = text_at(rows, 1);
        m.role = text_at(rows, 2);
        m.content = text_at(rows, 3);
        m.type = text_at(rows, 4);
        m.timestamp = integer_at(rows, 5);
        m.tokens_used = optional_integer_at(rows, 6);
        m.audio_url = optional_text_at(rows, 7);
        m.image_url = optional_text_at(rows, 8);
        m.model = optional_text_at(rows, 9);
        c.messages.push_back(std::move(m));
    }
    return c;
}

std::string insert_conversation(SQLite::Database& db, const Clock& clock, const std::string& title,
                                const std::string& type, const std::optional<NewConversationMessage>& first) {
    // 1. A new id and the time of creation.
    const std::string id = support::new_uuid_v4();
    // Used for both createdAt and updatedAt. A first message reads the clock again and overwrites
    // updatedAt, so the two can differ slightly from the start.
    const std::int64_t now = now_millis(clock);

    // 2. The row, with the title exactly as given.
    SQLite::Statement insert(db,
                             "INSERT INTO conversations (id, title, type, createdAt, updatedAt, totalTokens, "
                             "noteIds, tags, pinned) VALUES (?1, ?2, ?3, ?4, ?5, 0, NULL, NULL, 0)");
    insert.bind(1, id);
    insert.bind(2, title);
    insert.bind(3, type);
    insert.bind(4, now);
    insert.bind(5, now);
    insert.exec();

    // 3. The first message.
    if (first) insert_conversation_message(db, clock, id, *first);

    // 4. The cap. Pinned conversations count but stay, so the table may remain
    // above the cap; the one just stored is never among those removed, or a
    // history full of pinned conversations would drop every new one at once.
    SQLite::Statement count(db, "SELECT COUNT(*) FROM conversations");
    // COUNT(*) without grouping yields exactly one row, even for an empty table, so the result of
    // the step needs no test. The new conversation is already counted.
    count.executeStep();
    const std::int64_t n = count.getColumn(0).getInt64();
    // With 103 conversations the limit is 3, so the three unpinned ones with the oldest updatedAt
    // go. With 101, of which 100 are pinned, only the new one is unpinned; it is excluded, and all
    // 101 stay.
    if (n > k_conversation_cap) {
        SQLite::Statement trim(db,
                               "DELETE FROM conversations WHERE id IN (SELECT id FROM conversations "
                               "WHERE pinned = 0 AND id <> ?2 ORDER BY updatedAt ASC LIMIT ?1)");
        trim.bind(1, n - k_conversation_cap);
        trim.bind(2, id);
        trim.exec();
    }
    return id;
}

std::string insert_conversation_message(SQLite::Database& db, const Clock& clock,
                                        const std::string& conversation_id, const NewConversationMessage& m) {
    // The message is inserted before the conversation is touched: an unknown conversation then
    // fails on the foreign key, whereas the UPDATE alone would match no row and report nothing.
    const std::string id = support::new_uuid_v4();
    SQLite::Statement insert(db,
                             "INSERT INTO conversation_messages (id, conversationId, role, content, type, "
                             "timestamp, tokensUsed, audioUrl, imageUrl, model) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.bind(1, id);
    insert.bind(2, conversation_id);
    insert.bind(3, m.role);
    insert.bind(4, m.content);
    insert.bind(5, m.type);
    // This is the sender's time and decides the message's place in the conversation; updatedAt
    // below comes from the store's clock instead.
    insert.bind(6, m.timestamp);
    bind_optional(insert, 7, m.tokens_used);
    bind_optional(insert, 8, m.audio_url);
    bind_optional(insert, 9, m.image_url);
    bind_optional(insert, 10, m.model);
    insert.exec();

    // The total saturates: a plain "totalTokens + ?" past the 64-bit limit turns
    // into a REAL, and every later read of the row (the whole listing) would
    // fail on its column type. Neither bound below overflows for its branch.
    const std::int64_t now = now_millis(clock);
    // Each test compares against the limit less the tokens, so the sum is formed only when it
    // fits. A total of max − 5 with 10 tokens exceeds max − 10 and becomes max; min + 5 with −10
    // lies below min + 10 and becomes min; 3 with 4 falls to ELSE and gives 7.
    SQLite::Statement touch(db,
                            "UPDATE conversations SET updatedAt = ?1, totalTokens = CASE "
                            "WHEN ?2 > 0 AND totalTokens > ?4 - ?2 THEN ?4 "
                            "WHEN ?2 < 0 AND totalTokens < ?5 - ?2 THEN ?5 "
                            "ELSE totalTokens + ?2 END WHERE id = ?3");
    touch.bind(1, now);
    // An absent count becomes 0, which fails both WHEN tests and leaves the total as it was, while
    // updatedAt still moves.
    touch.bind(2, m.tokens_used.value_or(0));
    touch.bind(3, conversation_id);
    touch.bind(4, std::numeric_limits<std::int64_t>::max());
    touch.bind(5, std::numeric_limits<std::int64_t>::min());
    touch.exec();
    return id;
}

}  // namespace vorn::conversations
