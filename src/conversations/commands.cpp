/*
 * Carries out the conversation commands on the SQLite store and tells the windows what changed. A
 * handler reads its arguments first, then does its database work inside one connection().with
 * call, which the row functions rely on because they take no lock themselves. Inserts go through
 * in_transaction, while the remaining changes are single statements that commit on their own.
 * Events are sent after the write has succeeded, so a failed or rolled-back change is not
 * announced.
 */
#include "conversations/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "conversations/conversation_rows.hpp"
#include "conversations/conversations_db.hpp"
#include "support/strict_json.hpp"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace vorn::conversations {
namespace {

using Json = nlohmann::json;

// 24 × 60 × 60 × 1000, in milliseconds because cutoff_before subtracts the span from now_millis.
constexpr std::int64_t k_day_ms = 86'400'000;

// Carries the id alone, unlike "conversations:created", which holds the whole conversation.
void emit_updated(App& app, const std::string& id) {
    app.emit("conversations:updated", CommandValue{{"conversationId", id}});
}

// SQLite ends the transaction by itself after some errors, such as a full disk. Autocommit is then
// on again and a ROLLBACK would fail, so it is sent only while a transaction is still open.
void rollback_if_open(SQLite::Database& db) {
    if (sqlite3_get_autocommit(db.getHandle()) != 0) return;
    try {
        db.exec("ROLLBACK");
    } catch (const std::exception&) {
        // The write's or the commit's own error is the one reported.
    }
}

// The writes as one transaction: all stored or, on any failure, none.
template <class Writes>
void in_transaction(SQLite::Database& db, Writes&& writes) {
    // DEFERRED takes no database lock yet; the first statement inside does. SQLite refuses a BEGIN
    // within a transaction, so `writes` must not call in_transaction again.
    db.exec("BEGIN DEFERRED");
    try {
        writes();
    } catch (...) {
        // Without this the shared connection would stay inside the failed transaction and the next
        // BEGIN on it would be refused.
        rollback_if_open(db);
        throw;
    }
    try {
        // A COMMIT can fail and leave the transaction open, for instance when the database is
        // busy, so it gets the same cleanup as a failed write.
        db.exec("COMMIT");
    } catch (...) {
        rollback_if_open(db);
        throw;
    }
}

std::string argument(const CommandCall& call, std::string_view key) { return call.args.string(key); }

// The reader checks the members itself and throws a JsonReadError naming the faulty one.
NewConversationMessage message_argument(const CommandCall& call, std::string_view key) {
    return call.args.record(key, read_new_conversation_message);
}

ConversationsDb& database(const CommandCall& call) { return call.app.state<ConversationsDb>(); }

// now − days × one day, held at the 64-bit limits: a day count near the limit
// keeps everything instead of wrapping into a cutoff that removes it all.
std::int64_t cutoff_before(std::int64_t now, std::int64_t days) {
    // For example, now = 1,700,000,000,000 and 30 days give a span of 2,592,000,000 and a cutoff
    // of 1,697,408,000,000.
    std::int64_t span = 0;
    // The builtin returns true on overflow, which starts just past 106,751,991,167 days in either
    // direction. The span then takes the limit on the side of the sign of `days`.
    if (__builtin_mul_overflow(days, k_day_ms, &span))
        span = days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    std::int64_t cutoff = 0;
    // With a `now` of zero or more, only a negative span can overflow here: now minus the 64-bit
    // minimum lies above the maximum, so the cutoff is held at the maximum.
    if (__builtin_sub_overflow(now, span, &cutoff))
        cutoff = span < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return cutoff;
}

// Finds the ids in display order first, then loads each conversation with its messages. One row
// that load_conversation refuses makes the whole listing fail.
CommandValue get_conversations(CommandCall& call) {
    const auto type = call.args.optional<std::string>("conversationType");
    return database(call).connection().with([&](SQLite::Database& db) {
        // Pinned conversations come first, and within each group the most recently updated one
        // leads.
        SQLite::Statement list(db, type ? "SELECT id FROM conversations WHERE type = ?1 "
                                          "ORDER BY pinned DESC, updatedAt DESC"
                                        : "SELECT id FROM conversations ORDER BY pinned DESC, updatedAt DESC");
        // The query without a type has no ?1, and binding a parameter that does not exist is an
        // error.
        if (type) list.bind(1, *type);
        std::vector<std::string> ids;
        while (list.executeStep()) ids.push_back(list.getColumn(0).getString());
        CommandValue out = CommandValue::array();
        for (const auto& id : ids) out.push_back(to_json(load_conversation(db, id)));
        return out;
    });
}

CommandValue get_conversation(CommandCall& call) {
    const std::string id = argument(call, "id");
    return database(call).connection().with(
        [&](SQLite::Database& db) { return to_json(load_conversation(db, id)); });
}

CommandValue create_conversation(CommandCall& call) {
    const std::string title = argument(call, "title");
    const std::string type = argument(call, "conversationType");
    std::optional<NewConversationMessage> first;
    // Without a first message the conversation is stored empty, with a token total of 0.
    if (call.args.has("initialMessage")) first = message_argument(call, "initialMessage");
    ConversationsDb& store = database(call);
    return store.connection().with([&](SQLite::Database& db) {
        std::string id;
        // The conversation, its first message and the removals made by the cap are kept or undone
        // together.
        in_transaction(db, [&] { id = insert_conversation(db, store.clock(), title, type, first); });
        // Read back because storing the first message changes updatedAt and totalTokens after the
        // row was inserted.
        const Conversation conversation = load_conversation(db, id);
        emit_conversation_created(call.app, conversation);
        return to_json(conversation);
    });
}

CommandValue add_message(CommandCall& call) {
    const std::string conversation_id = argument(call, "conversationId");
    const NewConversationMessage m = message_argument(call, "message");
    ConversationsDb& store = database(call);
    return store.connection().with([&](SQLite::Database& db) {
        std::string id;
        // Covers both the message row and the conversation's new updatedAt and token total, so the
        // total cannot miss a stored message.
        in_transaction(db, [&] { id = insert_conversation_message(db, store.clock(), conversation_id, m); });
        // The message as received; nothing is read back.
        const ConversationMessage stored{id,      conversation_id, m.role,      m.content, m.type,
                                         m.timestamp, m.tokens_used, m.audio_url, m.image_url, m.model};
        emit_updated(call.app, conversation_id);
        return to_json(stored);
    });
}

// An update of one conversation, answered with the conversation read back; an
// id that names none fails in the read, before any event.
template <class Update>
CommandValue update_and_reload(CommandCall& call, const std::string& id, Update&& update) {
    ConversationsDb& store = database(call);
    return store.connection().with([&](SQLite::Database& db) {
        // Runs without in_transaction, so an update passed here should make its change in one
        // statement; a second one could fail after the first had already been committed.
        update(db, store);
        const Conversation conversation = load_conversation(db, id);
        emit_updated(call.app, id);
        return to_json(conversation);
    });
}

CommandValue rename_conversation(CommandCall& call) {
    const std::string id = argument(call, "id");
    const std::string title = argument(call, "newTitle");
    return update_and_reload(call, id, [&](SQLite::Database& db, ConversationsDb& store) {
        // The new updatedAt also moves the conversation to the front of its group in the listing
        // and makes it count as recent for the cleanup.
        SQLite::Statement update(db, "UPDATE conversations SET title = ?1, updatedAt = ?2 WHERE id = ?3");
        update.bind(1, title);
        update.bind(2, now_millis(store.clock()));
        update.bind(3, id);
        update.exec();
    });
}

CommandValue toggle_pin(CommandCall& call) {
    const std::string id = argument(call, "id");
    // updatedAt stays: pinning moves a conversation between the groups only.
    return update_and_reload(call, id, [&](SQLite::Database& db, ConversationsDb&) {
        // Flipped within SQL, so no separate read is needed: 0 becomes 1, and 1 or any other
        // nonzero value becomes 0.
        SQLite::Statement update(
            db, "UPDATE conversations SET pinned = CASE WHEN pinned = 0 THEN 1 ELSE 0 END WHERE id = ?1");
        update.bind(1, id);
        update.exec();
    });
}

// The stored note ids; NULL or anything but an array of strings counts as none.
std::vector<std::string> stored_note_ids(SQLite::Statement& row) {
    const SQLite::Column column = row.getColumn(0);
    if (!column.isText()) return {};
    // With exceptions switched off, malformed text gives a discarded value, which is not an array
    // and so ends in the empty list below.
    const Json parsed = Json::parse(column.getString(), nullptr, false);
    if (!parsed.is_array()) return {};
    std::vector<std::string> ids;
    for (const Json& item : parsed) {
        // One foreign item voids the whole list: ["a", 1] gives no ids, not just "a".
        if (!item.is_string()) return {};
        ids.push_back(item.get<std::string>());
    }
    return ids;
}

CommandValue link_conversation_to_note(CommandCall& call) {
    const std::string id = argument(call, "conversationId");
    const std::string note_id = argument(call, "noteId");
    return update_and_reload(call, id, [&](SQLite::Database& db, ConversationsDb& store) {
        SQLite::Statement read(db, "SELECT noteIds FROM conversations WHERE id = ?1");
        read.bind(1, id);
        // Checked here because there is no row to take note ids from; the text is the one
        // load_conversation uses for an unknown id.
        if (!read.executeStep()) throw CommandError("Query returned no rows");
        std::vector<std::string> ids = stored_note_ids(read);
        // Keeps the stored order and adds at the end: linking "b" to ["a"] gives ["a","b"], and
        // linking "b" again leaves that list as it is.
        if (std::find(ids.begin(), ids.end(), note_id) == ids.end()) ids.push_back(note_id);
        // Written back even when already linked, so updatedAt always moves on.
        SQLite::Statement update(db, "UPDATE conversations SET noteIds = ?1, updatedAt = ?2 WHERE id = ?3");
        // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler
        // would throw.
        update.bind(1, Json(ids).dump(-1, ' ', false, Json::error_handler_t::replace));
        update.bind(2, now_millis(store.clock()));
        update.bind(3, id);
        update.exec();
    });
}

CommandValue delete_conversation(CommandCall& call) {
    const std::string id = argument(call, "id");
    return database(call).connection().with([&](SQLite::Database& db) {
        SQLite::Statement remove(db, "DELETE FROM conversations WHERE id = ?1");
        remove.bind(1, id);
        remove.exec();
        // Also when no row matched: every window drops the id it may still show.
        call.app.emit("conversations:deleted", CommandValue{{"id", id}});
        return CommandValue();
    });
}

CommandValue cleanup_old_conversations(CommandCall& call) {
    const std::int64_t days = call.args.integer("olderThanDays");
    ConversationsDb& store = database(call);
    return store.connection().with([&](SQLite::Database& db) {
        // With 0 days the cutoff is now itself, and a negative count puts it in the future, so
        // unpinned conversations go however recent they are.
        const std::int64_t cutoff = cutoff_before(now_millis(store.clock()), days);
        // One statement: the count is the rows it removed (their messages go by
        // the cascade and are not counted).
        SQLite::Statement remove(db, "DELETE FROM conversations WHERE updatedAt < ?1 AND pinned = 0");
        remove.bind(1, cutoff);
        const std::int64_t count = remove.exec();
        // Sent even when the count is 0.
        call.app.emit("conversations:cleanup", CommandValue{{"count", count}});
        return CommandValue(count);
    });
}

}  // namespace

void emit_conversation_created(App& app, const Conversation& conversation) {
    app.emit("conversations:created", to_json(conversation));
}

Conversation store_conversation_message(ConversationsDb& store, App& app,
                                        const std::optional<std::string>& conversation_id, const std::string& title,
                                        const std::string& conversation_type, const NewConversationMessage& message) {
    return store.connection().with([&](SQLite::Database& db) {
        std::string id;
        // The existence check shares the transaction with the insert, and its throw passes through
        // in_transaction, which rolls back before the error reaches the caller.
        in_transaction(db, [&] {
            if (conversation_id) {
                // A conversation deleted meanwhile is not found, as everywhere
                // else, rather than a failed foreign key.
                SQLite::Statement exists(db, "SELECT 1 FROM conversations WHERE id = ?1");
                exists.bind(1, *conversation_id);
                if (!exists.executeStep()) throw CommandError("Query returned no rows");
                insert_conversation_message(db, store.clock(), *conversation_id, message);
                id = *conversation_id;
            } else {
                // The message goes in as the first one of the new conversation, so the cap is
                // applied on this path too.
                id = insert_conversation(db, store.clock(), title, conversation_type, message);
            }
        });
        // Loaded after the commit, so the answer and the created event include the new message and
        // the updated totals.
        Conversation conversation = load_conversation(db, id);
        if (conversation_id)
            emit_updated(app, id);
        else
            emit_conversation_created(app, conversation);
        return conversation;
    });
}

// The nine names registered here are those of the rows in command_list; adding or renaming a
// command means changing both places.
void register_commands(CommandTable& table) {
    // Listings can be big: answered from the blocking pool.
    table.sync_text("get_conversations", [](CommandCall& call) { return support::json_text(get_conversations(call)); });
    table.sync_text("get_conversation", [](CommandCall& call) { return support::json_text(get_conversation(call)); });
    table.sync("create_conversation", create_conversation);
    table.sync("add_message", add_message);
    table.sync("rename_conversation", rename_conversation);
    table.sync("delete_conversation", delete_conversation);
    table.sync("toggle_pin", toggle_pin);
    table.sync("link_conversation_to_note", link_conversation_to_note);
    table.sync("cleanup_old_conversations", cleanup_old_conversations);
}

}  // namespace vorn::conversations
