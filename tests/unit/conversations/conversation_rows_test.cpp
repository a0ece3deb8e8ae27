/*
 * Runs the conversation row functions against a real SQLite database and checks what they load,
 * store, reject and remove. Rows are seeded with plain SQL, the function under test runs inside
 * the connection's callback, and a separate query then reads the result. The store's clock is set
 * by hand, which lets the tests tell the time of storing from a message's own timestamp. The last
 * test seeds about a hundred conversations to exercise the cap and its exceptions.
 */
#include "conversations/conversation_rows.hpp"

#include "conversations_fixture.hpp"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>
#include <string>

namespace vorn::conversations {
namespace {

using testing::k_now;
using testing::Store;
using testing::Strings;

// The default timestamp of 5 is far from the store's clock, so a mix-up of the two shows at once
// in `updatedAt`.
NewConversationMessage message(const std::string& content, std::int64_t timestamp = 5,
                               std::optional<std::int64_t> tokens = std::nullopt) {
    NewConversationMessage m;
    m.role = "user";
    m.content = content;
    m.type = "text";
    m.timestamp = timestamp;
    m.tokens_used = tokens;
    return m;
}

// Returns the exception text, or "" when nothing was thrown. A call that wrongly succeeds
// therefore fails the comparison with the expected error.
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(ConversationRows, LoadReadsTheRowAndItsMessagesInTimeOrder) {
    Store store;
    // The later message is inserted first, so reading in insertion order would fail the checks on
    // `messages[0]` and `messages[1]`. Each message leaves different optional columns NULL.
    store.exec("INSERT INTO conversations VALUES ('c1', 'T', 'listen', 10, 20, 30, '[\"n\"]', '[\"t\"]', 2);"
               "INSERT INTO conversation_messages VALUES"
               " ('late', 'c1', 'assistant', 'b', 'audio', 200, 4, 'a.wav', NULL, 'gpt'),"
               " ('early', 'c1', 'user', 'a', 'audio', 100, NULL, NULL, 'i.png', NULL);");
    store.with([](SQLite::Database& db) {
        const Conversation c = load_conversation(db, "c1");
        EXPECT_EQ(c.title, "T");
        EXPECT_EQ(c.type, "listen");
        EXPECT_EQ(c.created_at, 10);
        EXPECT_EQ(c.updated_at, 20);
        EXPECT_EQ(c.total_tokens, 30);
        EXPECT_EQ(c.note_ids, R"(["n"])");
        EXPECT_EQ(c.tags, R"(["t"])");
        EXPECT_TRUE(c.pinned);  // any value but 0
        // Stops the callback before the indexing below if a message is missing.
        ASSERT_EQ(c.messages.size(), 2u);
        EXPECT_EQ(c.messages[0].id, "early");
        EXPECT_EQ(c.messages[0].image_url, "i.png");
        EXPECT_FALSE(c.messages[0].tokens_used.has_value());
        EXPECT_EQ(c.messages[1].id, "late");
        EXPECT_EQ(c.messages[1].tokens_used, 4);
        EXPECT_EQ(c.messages[1].model, "gpt");
    });
}

TEST(ConversationRows, LoadFailsOnAMissingRowOrAValueOfAnotherType) {
    struct Case {
        const char* name;
        const char* rows;
        std::string error;
    };
    // The index in each error is the position in the loading query, not in the table: `title` is
    // at 0 because the conversation's id is not selected first. 9.3e18 is above the 64-bit maximum
    // of about 9.22e18, so SQLite cannot turn it into an integer and keeps it as Real. Likewise
    // 'x' is not a number and stays Text in `tokensUsed`.
    const Case cases[] = {
        {"no such conversation", "", "Query returned no rows"},
        // Text columns turn numbers into text on the way in; a blob stays a blob.
        {"blob title", "INSERT INTO conversations VALUES ('c1', x'00', 'ask', 1, 1, 0, NULL, NULL, 0);",
         "Invalid column type Blob at index: 0, name: title"},
        {"real total, as an overflowed sum once left it",
         "INSERT INTO conversations VALUES ('c1', 'T', 'ask', 1, 1, 9.3e18, NULL, NULL, 0);",
         "Invalid column type Real at index: 4, name: totalTokens"},
        {"blob noteIds", "INSERT INTO conversations VALUES ('c1', 'T', 'ask', 1, 1, 0, x'01', NULL, 0);",
         "Invalid column type Blob at index: 5, name: noteIds"},
        {"text tokensUsed in a message",
         "INSERT INTO conversations VALUES ('c1', 'T', 'ask', 1, 1, 0, NULL, NULL, 0);"
         "INSERT INTO conversation_messages VALUES ('m', 'c1', 'user', 'a', 'text', 1, 'x', NULL, NULL, NULL);",
         "Invalid column type Text at index: 6, name: tokensUsed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        // The first case has no rows at all, so there is nothing to execute.
        if (*c.rows != '\0') store.exec(c.rows);
        store.with([&](SQLite::Database& db) {
            EXPECT_EQ(error_of([&] { load_conversation(db, "c1"); }), c.error);
        });
    }
}

TEST(ConversationRows, AMessageStampsTheConversationAndAddsItsTokensWithSaturation) {
    constexpr auto k_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto k_min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        std::int64_t total_before;
        std::optional<std::int64_t> tokens;
        std::int64_t total_after;
    };
    // Sums are clamped at the 64-bit limits. For example, k_max - 10 plus 120 would be 110 too
    // high and becomes k_max, while k_min + 10 minus 120 becomes k_min. Within the range a
    // negative count simply subtracts: 100 - 30 = 70.
    const Case cases[] = {
        {"120 tokens", 0, 120, 120},
        {"no tokens adds 0", 50, std::nullopt, 50},
        {"at the upper limit", k_max - 10, 120, k_max},
        {"the limit itself", 1, k_max, k_max},
        {"below the lower limit", k_min + 10, -120, k_min},
        {"a negative count", 100, -30, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        store.seed("c1", 1000);
        store.exec("UPDATE conversations SET totalTokens = " + std::to_string(c.total_before));
        // Moved on after the seeding, so `updatedAt` can equal k_now + 7 only if the insert read
        // the clock. The seeded time was 1000 and the message says 5.
        store.now = k_now + 7;
        const std::string id = store.with([&](SQLite::Database& db) {
            return insert_conversation_message(db, store.db->clock(), "c1", message("hi", 5, c.tokens));
        });
        // The shape of a random UUID: the third group starts with the version digit 4, and the
        // fourth with 8, 9, a or b for the variant.
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << id;
        // The type is checked along with the number because SQLite turns an overflowing integer
        // sum into a real, and a real total makes the conversation unloadable.
        EXPECT_EQ(store.value("SELECT typeof(totalTokens) || ' ' || totalTokens FROM conversations"),
                  "integer " + std::to_string(c.total_after));
        // The time of storing, not the message's own timestamp.
        EXPECT_EQ(store.value("SELECT updatedAt FROM conversations"), std::to_string(k_now + 7));
        // The message keeps its own count unclamped, and an absent count stays NULL even though it
        // adds 0 to the total.
        EXPECT_EQ(store.value("SELECT ifnull(tokensUsed, 'NULL') FROM conversation_messages"),
                  c.tokens ? std::to_string(*c.tokens) : "NULL");
        // Whatever was stored has to pass the strict column type checks of the loader.
        store.with([](SQLite::Database& db) { EXPECT_NO_THROW(load_conversation(db, "c1")); });
    }
}

TEST(ConversationRows, AMessageForAnUnknownConversationStoresNothing) {
    Store store;
    store.with([&](SQLite::Database& db) {
        // The row is refused by the database's foreign key, which SQLite enforces only on
        // connections where that is switched on. The test thus also covers the connection's setup.
        EXPECT_EQ(error_of([&] { insert_conversation_message(db, store.db->clock(), "nowhere", message("hi")); }),
                  "FOREIGN KEY constraint failed");
    });
    EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages"), "0");
}

TEST(ConversationRows, InsertStoresTheTitleAsGivenWithTheTimeOfStoring) {
    Store store;
    const std::string id = store.with([&](SQLite::Database& db) {
        // The padded title must survive untrimmed. The message keeps its timestamp of 12345, while
        // both times of the conversation come from the clock.
        return insert_conversation(db, store.db->clock(), "  Spaced title ", "vision", message("first", 12345));
    });
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(store.column("SELECT id || '|' || title || '|' || type || '|' || createdAt || '|' || updatedAt || '|' "
                           "|| totalTokens || '|' || ifnull(noteIds, 'NULL') || '|' || ifnull(tags, 'NULL') || '|' "
                           "|| pinned FROM conversations"),
              Strings{id + "|  Spaced title |vision|" + std::to_string(k_now) + "|" + std::to_string(k_now) +
                      "|0|NULL|NULL|0"});
    EXPECT_EQ(store.column("SELECT content || ' ' || timestamp FROM conversation_messages"),
              Strings{"first 12345"});

    store.now = -1;  // a clock before the epoch
    // The conversation has no first message here, so the failure comes from the time of storing
    // alone.
    store.with([&](SQLite::Database& db) {
        EXPECT_EQ(error_of([&] { insert_conversation(db, store.db->clock(), "t", "ask", std::nullopt); }),
                  "second time provided was later than self");
    });
}

// The cap of 100, seeded with pinned conversations older than every unpinned
// one, so that only the pinned flag can spare them.
TEST(ConversationRows, TheCapRemovesTheOldestUnpinnedButNeverTheNewOne) {
    struct Case {
        const char* name;
        int pinned;
        int unpinned;            // "u0" is the oldest
        int inserts;             // new conversations stored one after the other
        Strings removed_seeds;   // seeded conversations gone afterwards
        std::vector<bool> kept;  // for each new conversation, whether it is still there
    };
    // In "a second new one", the first insert makes 101 rows, but the only unpinned row is the new
    // one, so it stays. The second insert makes 102, and now the first new conversation is the
    // only row that may go, leaving 101. The cap can therefore be exceeded when pinned rows fill
    // it. With 101 unpinned seeds, one insert makes 102 and two are removed at once.
    const Case cases[] = {
        {"the 101st removes the oldest unpinned", 0, 100, 1, {"u0"}, {true}},
        {"exactly 100 removes nothing", 0, 99, 1, {}, {true}},
        {"100 pinned keep the new one too", 100, 0, 1, {}, {true}},
        {"99 pinned and an old unpinned one", 99, 1, 1, {"u0"}, {true}},
        {"a second new one removes the first, never itself", 100, 0, 2, {}, {false, true}},
        {"two beyond the cap remove the two oldest", 0, 101, 1, {"u0", "u1"}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        std::set<std::string> seeded;
        // Runs on through both loops, so every seed has its own time and "oldest" has a single
        // answer.
        std::int64_t time = 1;
        for (int i = 0; i < c.pinned; ++i) {
            const std::string id = "p" + std::to_string(i);
            store.seed(id, time++, true);
            seeded.insert(id);
        }
        for (int i = 0; i < c.unpinned; ++i) {
            const std::string id = "u" + std::to_string(i);
            store.seed(id, time++);
            // One message per unpinned seed, with an id derived from the conversation's, so its
            // removal can be checked after the conversation is gone.
            store.seed_message(id + "-m", id, 1);
            seeded.insert(id);
        }
        std::vector<std::string> created;
        for (int i = 0; i < c.inserts; ++i) {
            // One millisecond apart, so new conversations do not tie on time.
            store.now = k_now + i;
            created.push_back(store.with([&](SQLite::Database& db) {
                return insert_conversation(db, store.db->clock(), "new", "ask", message("q" + std::to_string(i)));
            }));
        }

        const Strings ids = store.column("SELECT id FROM conversations");
        // A set, because the query has no ORDER BY and its row order means nothing.
        const std::set<std::string> present(ids.begin(), ids.end());
        Strings removed;
        // Walks the seeds in string order, which is the order `removed_seeds` must be written in.
        // A case that removed u2 and u10 would have to list u10 first.
        for (const auto& id : seeded)
            if (!present.count(id)) removed.push_back(id);
        EXPECT_EQ(removed, c.removed_seeds);
        for (std::size_t i = 0; i < created.size(); ++i) {
            EXPECT_EQ(present.count(created[i]) == 1, c.kept[i]) << "new conversation " << i;
            EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages WHERE conversationId = '" + created[i] +
                                  "'"),
                      c.kept[i] ? "1" : "0");
        }
        // Messages of removed conversations went with them.
        for (const auto& id : c.removed_seeds)
            EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages WHERE id = '" + id + "-m'"), "0");
    }
}

}  // namespace
}  // namespace vorn::conversations
