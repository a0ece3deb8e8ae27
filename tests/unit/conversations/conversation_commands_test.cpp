/*
 * Runs the conversation commands from JSON arguments to stored rows and checks the answer, the
 * database and the events sent. A test seeds the store, sets its clock through store.now, and
 * sends a command with call() or ok(), which wait for the dispatcher's answer. An observer on the
 * event bus collects events in seen, so a test can tell that a successful write announces itself
 * while a read or a failed write stays silent. The database, clock and event list are new for each
 * test, but within a test they carry over from one step to the next.
 */
#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "app/dispatcher.hpp"
#include "app/inline_commands.hpp"
#include "conversations/commands.hpp"
#include "conversations_fixture.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <limits>
#include <string>
#include <vector>

namespace vorn::conversations {
namespace {

using nlohmann::json;
using testing::k_now;
using testing::Strings;

// Times are in milliseconds: 60 * 60 * 1000 here, and 24 times that for the day.
constexpr std::int64_t k_hour = 3'600'000;
constexpr std::int64_t k_day = 86'400'000;

// The payload is ordered JSON, so keys keep the order in which they were written and a test may
// compare the dumped text exactly.
struct Event {
    std::string name;
    nlohmann::ordered_json payload;
};

// The conversation commands through the real dispatcher, on a real file, with
// every event recorded.
struct ConversationCommands : ::testing::Test {
    // The declaration order of these members matters. C++ constructs them from top to bottom, and
    // later ones are built from earlier ones: events from platform, app from platform, events,
    // runtime and the store's directory, dispatcher from app and table. Destruction runs the other
    // way, so the store outlives the app that uses its database.
    testing::Store store;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{store.dir.path, {}}};
    CommandTable table{command_specs()};
    Dispatcher dispatcher{app, table};
    std::vector<Event> seen;

    struct Answer {
        // Null when the command failed, but also for a command that succeeds with nothing to
        // return, such as a delete. Only err tells the two apart.
        nlohmann::ordered_json ok;
        std::string err;  // empty when it succeeded
    };

    ConversationCommands() {
        // The deleter does nothing because the store keeps ownership of the database. With the
        // default deleter it would be freed twice.
        app.adopt(std::shared_ptr<ConversationsDb>(store.db.get(), [](ConversationsDb*) {}));
        register_commands(table);
        app::register_commands(table);  // persist_conversation_message is answered inline
        // The observer captures this and copies each name and payload into seen. The optional
        // third argument is ignored, so these tests do not check it.
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload,
                                   const std::optional<std::string>&) { seen.push_back({name, payload}); });
    }
    // A destructor's body runs before its members are destroyed, so the runtime is shut down while
    // the app, the dispatcher and the event list still exist.
    ~ConversationCommands() override { runtime.shutdown(); }

    // Turns the asynchronous dispatch into a plain call. The responder fulfils a promise and get()
    // blocks until it has done so, wherever the command ran. The promise is shared so that it
    // lives as long as any copy of the responder. It can be fulfilled only once; a second answer
    // would throw.
    Answer call(const std::string& command, const json& args) {
        auto answer = std::make_shared<std::promise<Answer>>();
        shell::Responder respond = [answer](shell::CommandResult r) {
            if (!r.ok) return answer->set_value({nullptr, r.error});
            // Listings answer their value as JSON text.
            answer->set_value({r.text ? nlohmann::ordered_json::parse(*r.text) : r.value, ""});
        };
        EXPECT_TRUE(dispatcher.dispatch({platform::k_main_window, command, args}, respond)) << command;
        return answer->get_future().get();
    }

    // The answer of a command that must succeed.
    nlohmann::ordered_json ok(const std::string& command, const json& args) {
        Answer a = call(command, args);
        EXPECT_EQ(a.err, "") << command << " " << args.dump();
        return a.ok;
    }

    Strings event_names() {
        Strings names;
        for (const auto& e : seen) names.push_back(e.name);
        return names;
    }

    static Strings ids(const nlohmann::ordered_json& conversations) {
        Strings out;
        for (const auto& c : conversations) out.push_back(c["id"].get<std::string>());
        return out;
    }
};

// Without a token count the key is still sent, with the value null. The parameter is JSON and not
// an integer so that a test can also pass a wrong type, such as the string "120".
json message(const std::string& content, std::int64_t timestamp, json tokens = nullptr) {
    return {{"role", "user"}, {"content", content}, {"type", "text"}, {"timestamp", timestamp}, {"tokensUsed", tokens}};
}

TEST_F(ConversationCommands, ListsPinnedFirstThenMostRecentAndFiltersByType) {
    // A is the oldest but pinned, so it leads. The others follow by time: C now, B an hour ago, D
    // two hours ago. D has an empty type, which the filter checks below depend on.
    store.seed("A", k_now - 30 * k_day, true);
    store.seed("B", k_now - k_hour);
    store.seed("C", k_now);
    store.seed("D", k_now - 2 * k_hour, false, "");
    EXPECT_EQ(ids(ok("get_conversations", json::object())), (Strings{"A", "C", "B", "D"}));
    EXPECT_EQ(ids(ok("get_conversations", {{"conversationType", nullptr}})), (Strings{"A", "C", "B", "D"}));
    EXPECT_EQ(ids(ok("get_conversations", {{"conversationType", "ask"}})), (Strings{"A", "C", "B"}));
    // An empty string is a real filter that finds only conversations with an empty type, whereas
    // null or a missing argument means no filter.
    EXPECT_EQ(ids(ok("get_conversations", {{"conversationType", ""}})), (Strings{"D"}));
    EXPECT_EQ(ids(ok("get_conversations", {{"conversationType", "vision"}})), Strings{});

    // Pinning moves B into the pinned group without touching its time.
    const auto pinned = ok("toggle_pin", {{"id", "B"}});
    EXPECT_EQ(pinned["pinned"], true);
    EXPECT_EQ(pinned["updatedAt"], k_now - k_hour);
    // Both B and A are pinned now, and B leads because an hour old is more recent than thirty
    // days. Time orders the rows inside each group.
    EXPECT_EQ(ids(ok("get_conversations", json::object())), (Strings{"B", "A", "C", "D"}));
    EXPECT_EQ(ok("toggle_pin", {{"id", "B"}})["pinned"], false);
    EXPECT_EQ(store.value("SELECT updatedAt FROM conversations WHERE id = 'B'"), std::to_string(k_now - k_hour));
    EXPECT_EQ(ids(ok("get_conversations", json::object())), (Strings{"A", "C", "B", "D"}));
    // Two toggles give two events; none of the listings in between sent one.
    EXPECT_EQ(event_names(), (Strings{"conversations:updated", "conversations:updated"}));
    EXPECT_EQ(seen[0].payload.dump(), R"({"conversationId":"B"})");

    // One unreadable row fails the whole listing.
    store.exec("UPDATE conversations SET title = x'00' WHERE id = 'D'");
    EXPECT_EQ(call("get_conversations", json::object()).err, "Invalid column type Blob at index: 0, name: title");
}

TEST_F(ConversationCommands, PersistCreatesAConversationThenAddsToIt) {
    const auto created = ok("persist_conversation_message",
                            {{"conversationId", nullptr}, {"title", "Question"}, {"conversationType", "ask"},
                             {"message", message("what is it", 111)}});
    const std::string id = created["id"];
    EXPECT_EQ(created["title"], "Question");
    EXPECT_EQ(created["type"], "ask");
    EXPECT_EQ(created["createdAt"], k_now);
    ASSERT_EQ(created["messages"].size(), 1u);
    EXPECT_EQ(created["messages"][0]["content"], "what is it");
    ASSERT_EQ(event_names(), Strings{"conversations:created"});
    // A created event carries the whole conversation, exactly as answered, while an updated event
    // further down carries only the id.
    EXPECT_EQ(seen[0].payload, created);

    // Moves the clock so that the new update time can be told from the time of creation.
    store.now = k_now + 5;
    const auto added = ok("persist_conversation_message",
                          {{"conversationId", id}, {"title", "ignored"}, {"conversationType", "vision"},
                           {"message", {{"role", "assistant"}, {"content", "an answer"}, {"type", "text"},
                                        {"timestamp", 222}, {"tokensUsed", 40}, {"model", "gpt"}}}});
    // With an id that exists, the title and type sent along are ignored and the stored ones stay.
    // The total is 40 because the first message had a null token count and added nothing.
    EXPECT_EQ(added["id"], id);
    EXPECT_EQ(added["title"], "Question");
    EXPECT_EQ(added["type"], "ask");
    EXPECT_EQ(added["updatedAt"], k_now + 5);
    EXPECT_EQ(added["totalTokens"], 40);
    ASSERT_EQ(added["messages"].size(), 2u);
    EXPECT_EQ(added["messages"][1]["content"], "an answer");
    EXPECT_EQ(added["messages"][1]["model"], "gpt");
    EXPECT_EQ(event_names(), (Strings{"conversations:created", "conversations:updated"}));
    EXPECT_EQ(seen[1].payload, (nlohmann::ordered_json{{"conversationId", id}}));

    // An id that names nothing stores nothing and says nothing.
    const auto unknown = call("persist_conversation_message", {{"conversationId", "nowhere"}, {"title", "t"},
                                                               {"conversationType", "ask"},
                                                               {"message", message("lost", 1)}});
    EXPECT_EQ(unknown.err, "Query returned no rows");
    // Still the two messages from before, so the lost one was not stored even though the command
    // had been given a complete message.
    EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages"), "2");
    EXPECT_EQ(seen.size(), 2u);

    // Nor does one deleted meanwhile: the same not-found answer.
    ok("delete_conversation", {{"id", id}});
    const auto deleted = call("persist_conversation_message", {{"conversationId", id}, {"title", "t"},
                                                               {"conversationType", "ask"},
                                                               {"message", message("late", 2)}});
    EXPECT_EQ(deleted.err, "Query returned no rows");
    // The delete took both earlier messages with it, and the late one was not added. The last
    // event is still the deletion, so the failed command sent none.
    EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages"), "0");
    EXPECT_EQ(event_names().back(), "conversations:deleted");
}

TEST_F(ConversationCommands, CreateAndAddMessageKeepAListenPairInOrder) {
    store.now = k_now;
    const auto created = ok("create_conversation", {{"title", "Listen"}, {"conversationType", "listen"},
                                                    {"initialMessage", message("the question", 1000)}});
    const std::string id = created["id"];
    // The time of storing, not the message's own past timestamp.
    EXPECT_EQ(created["updatedAt"], k_now);
    store.now = k_now + 1;
    // add_message answers the stored message, not the conversation, and fills in fields that were
    // not sent, such as the null audioUrl.
    const auto answer = ok("add_message", {{"conversationId", id}, {"message", message("the answer", 2000, 120)}});
    EXPECT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer["conversationId"], id);
    EXPECT_EQ(answer["content"], "the answer");
    EXPECT_EQ(answer["tokensUsed"], 120);
    EXPECT_EQ(answer["audioUrl"], nullptr);
    EXPECT_EQ(answer["id"].get<std::string>().size(), 36u);
    ok("add_message", {{"conversationId", id}, {"message", message("no tokens", 3000)}});

    const auto stored = ok("get_conversation", {{"id", id}});
    // The null count of the last message leaves the total at 120. The update time is k_now + 1 for
    // both additions, since the clock was not moved between them.
    EXPECT_EQ(stored["totalTokens"], 120);
    EXPECT_EQ(stored["updatedAt"], k_now + 1);
    Strings contents;
    for (const auto& m : stored["messages"]) contents.push_back(m["content"]);
    EXPECT_EQ(contents, (Strings{"the question", "the answer", "no tokens"}));
    EXPECT_EQ(event_names(), (Strings{"conversations:created", "conversations:updated", "conversations:updated"}));

    // Without a message the conversation starts empty.
    EXPECT_EQ(ok("create_conversation", {{"title", ""}, {"conversationType", "ask"}, {"initialMessage", nullptr}})
                  ["messages"]
                      .size(),
              0u);
    EXPECT_EQ(call("get_conversation", {{"id", "nowhere"}}).err, "Query returned no rows");
}

TEST_F(ConversationCommands, TokenTotalsSaturateAndTheListingStillReads) {
    constexpr auto k_max = std::numeric_limits<std::int64_t>::max();
    store.seed("c1", 1);
    ok("add_message", {{"conversationId", "c1"}, {"message", message("a", 1, k_max)}});
    // The total is already at the 64-bit maximum, so adding 120 has to stop there. SQLite's own
    // addition turns an integer overflow into a floating-point number, which would no longer read
    // back as an integer in the listing.
    ok("add_message", {{"conversationId", "c1"}, {"message", message("b", 2, 120)}});
    const auto listing = ok("get_conversations", json::object());
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0]["totalTokens"], k_max);
}

TEST_F(ConversationCommands, AFailedWriteLeavesNothingAndSendsNoEvent) {
    store.seed("c1", 1);
    // The message is inserted, then the conversation's update fails.
    store.exec("CREATE TRIGGER refuse BEFORE UPDATE ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(call("add_message", {{"conversationId", "c1"}, {"message", message("a", 1, 5)}}).err, "refused");
    EXPECT_EQ(call("persist_conversation_message", {{"conversationId", "c1"}, {"title", "t"},
                                                    {"conversationType", "ask"}, {"message", message("b", 2)}})
                  .err,
              "refused");
    // A new conversation whose first message cannot be counted is not kept either.
    EXPECT_EQ(call("create_conversation", {{"title", "t"}, {"conversationType", "ask"},
                                           {"initialMessage", message("c", 3)}})
                  .err,
              "refused");
    // Here the insert itself fails, on the foreign key, before any conversation is updated. The
    // error differs from the not-found answer that persist_conversation_message gives for an
    // unknown id.
    EXPECT_EQ(call("add_message", {{"conversationId", "nowhere"}, {"message", message("d", 4)}}).err,
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages"), "0");
    // The one row left is the seeded one, with time 1 and total 0. It also shows that the
    // conversation begun by create_conversation was rolled back together with its message.
    EXPECT_EQ(store.column("SELECT id || ' ' || updatedAt || ' ' || totalTokens FROM conversations"),
              Strings{"c1 1 0"});
    EXPECT_TRUE(seen.empty());
    // No transaction was left open: the next write works.
    store.exec("DROP TRIGGER refuse");
    // SQLite refuses to begin a transaction inside another, so a leftover one would show up here.
    ok("add_message", {{"conversationId", "c1"}, {"message", message("e", 5)}});
}

TEST_F(ConversationCommands, LinksANoteOnceOverWhateverWasStored) {
    store.seed("c1", 1);
    store.now = k_now;
    auto linked = ok("link_conversation_to_note", {{"conversationId", "c1"}, {"noteId", "n1"}});
    // noteIds is answered as a string holding JSON text, not as an array. Linking the same note
    // again leaves one entry.
    EXPECT_EQ(linked["noteIds"], R"(["n1"])");
    store.now = k_now + 10;
    linked = ok("link_conversation_to_note", {{"conversationId", "c1"}, {"noteId", "n1"}});
    EXPECT_EQ(linked["noteIds"], R"(["n1"])");
    EXPECT_EQ(linked["updatedAt"], k_now + 10);  // moved on although nothing was added
    linked = ok("link_conversation_to_note", {{"conversationId", "c1"}, {"noteId", "n 2"}});
    EXPECT_EQ(linked["noteIds"], R"(["n1","n 2"])");

    // Each literal brings its own SQL quotes. Anything but an array of strings counts as an empty
    // list, and a mixed array is dropped whole: from ["n1", 3] not even "n1" survives, so the
    // result is ["n3"].
    for (const char* garbage : {"'not json'", "'{\"a\":1}'", "'[\"n1\", 3]'", "42"}) {
        SCOPED_TRACE(garbage);
        store.exec(std::string("UPDATE conversations SET noteIds = ") + garbage);
        EXPECT_EQ(ok("link_conversation_to_note", {{"conversationId", "c1"}, {"noteId", "n3"}})["noteIds"],
                  R"(["n3"])");
    }
    // Three links above and four in the loop. The failed link below must leave the count at 7.
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(call("link_conversation_to_note", {{"conversationId", "nowhere"}, {"noteId", "n"}}).err,
              "Query returned no rows");
    EXPECT_EQ(seen.size(), 7u);
}

TEST_F(ConversationCommands, RenamesExactlyAndDeletesWithTheMessages) {
    store.seed("c1", 1);
    store.seed_message("m1", "c1", 1);
    store.now = k_now + 3;
    // An empty title is accepted, and the spaces in the next rename are kept, so titles are stored
    // exactly as sent.
    const auto renamed = ok("rename_conversation", {{"id", "c1"}, {"newTitle", ""}});
    EXPECT_EQ(renamed["title"], "");
    EXPECT_EQ(renamed["updatedAt"], k_now + 3);
    EXPECT_EQ(ok("rename_conversation", {{"id", "c1"}, {"newTitle", "  spaced "}})["title"], "  spaced ");
    EXPECT_EQ(call("rename_conversation", {{"id", "nowhere"}, {"newTitle", "x"}}).err, "Query returned no rows");
    EXPECT_EQ(call("toggle_pin", {{"id", "nowhere"}}).err, "Query returned no rows");
    // Only the two successful renames were announced; the unknown ids in the rename and the pin
    // sent nothing.
    EXPECT_EQ(event_names(), (Strings{"conversations:updated", "conversations:updated"}));

    EXPECT_TRUE(ok("delete_conversation", {{"id", "c1"}}).is_null());
    // Deleting an unknown id succeeds and still sends its event, unlike the other commands here,
    // which answer not found. Note that the payload key is "id" and not "conversationId".
    EXPECT_TRUE(ok("delete_conversation", {{"id", "nowhere"}}).is_null());
    EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages"), "0");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].payload.dump(), R"({"id":"c1"})");
    EXPECT_EQ(seen[3].payload.dump(), R"({"id":"nowhere"})");
}

TEST_F(ConversationCommands, CleanupRemovesOldUnpinnedOnesAndSaturatesItsCutoff) {
    constexpr auto k_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto k_min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        std::int64_t days;
        Strings kept;
    };
    // The cutoff is now minus the given days, and only unpinned rows strictly older go. For 30
    // days "old", at 31, is removed and "edge" stays. For 0 the cutoff is now, so "new" just
    // survives; for -1 it lies a day ahead and "new" goes too. At the 64-bit limits the product of
    // days and milliseconds would overflow, so it is clamped. The kept ids are sorted to match the
    // query below.
    const Case cases[] = {
        {"30 days", 30, {"edge", "new", "old-pinned"}},
        {"nothing that old", 365, {"edge", "new", "old", "old-pinned"}},
        {"a day count at the 64-bit limit removes nothing", k_max, {"edge", "new", "old", "old-pinned"}},
        {"0 removes everything changed before now", 0, {"new", "old-pinned"}},
        {"a negative count reaches into the future", -1, {"old-pinned"}},
        {"the lowest count saturates the other way", k_min, {"old-pinned"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round seeds the same ids again, so rows and recorded events from the round before
        // must go first.
        store.exec("DELETE FROM conversations");
        seen.clear();
        store.seed("old", k_now - 31 * k_day);
        store.seed_message("m", "old", 1);
        store.seed("old-pinned", k_now - 400 * k_day, true);
        store.seed("edge", k_now - 30 * k_day);  // exactly at the cutoff: kept
        store.seed("new", k_now);
        const auto answer = call("cleanup_old_conversations", {{"olderThanDays", c.days}});
        ASSERT_EQ(answer.err, "");
        // Four conversations are seeded, so 30 days with three kept means 1 removed. The event is
        // expected even when the count is 0.
        const std::int64_t removed = 4 - static_cast<std::int64_t>(c.kept.size());
        EXPECT_EQ(answer.ok, removed);
        EXPECT_EQ(store.column("SELECT id FROM conversations ORDER BY id"), c.kept);
        ASSERT_EQ(event_names(), Strings{"conversations:cleanup"});
        EXPECT_EQ(seen[0].payload.dump(), R"({"count":)" + std::to_string(removed) + "}");
    }
    // The last round removed "old", and its message had to go with it.
    EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages"), "0");
}

TEST_F(ConversationCommands, FailuresOfTheLockTheClockAndTheArguments) {
    store.seed("c1", 1);
    struct Case {
        const char* name;
        std::string command;
        json args;
        std::string error;
    };
    // A wrong argument is reported with its name and command and, for a wrong type inside the
    // message, the path of the field. The persist cases leave out conversationId without an error
    // about it, so that argument is optional.
    const Case argument_cases[] = {
        {"a message without role", "add_message",
         {{"conversationId", "c1"}, {"message", {{"content", "a"}, {"type", "t"}, {"timestamp", 1}}}},
         "invalid args `message` for command `add_message`: missing field `role`"},
        {"a fractional timestamp", "persist_conversation_message",
         {{"title", "t"}, {"conversationType", "ask"}, {"message", {{"role", "u"}, {"content", "a"}, {"type", "t"}, {"timestamp", 2.5}}}},
         "invalid args `message` for command `persist_conversation_message`: invalid type: floating point `2.5`, "
         "expected a signed 64-bit integer at `timestamp`"},
        {"a string tokensUsed in the first message", "create_conversation",
         {{"title", "t"}, {"conversationType", "ask"}, {"initialMessage", message("a", 1, "120")}},
         "invalid args `initialMessage` for command `create_conversation`: invalid type: string \"120\", expected "
         "a signed 64-bit integer at `tokensUsed`"},
        {"no message at all", "persist_conversation_message", {{"title", "t"}, {"conversationType", "ask"}},
         "command persist_conversation_message missing required key message"},
    };
    for (const Case& c : argument_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.command, c.args).err, c.error);
    }

    store.now = -1000;  // before the epoch
    // The error field stays empty because all these commands fail alike, with the one text checked
    // in the loop. Each of them reads the clock, and a time before the epoch must stop it before
    // anything is stored.
    const Case clock_cases[] = {
        {"create", "create_conversation", {{"title", "t"}, {"conversationType", "ask"}}, ""},
        {"add", "add_message", {{"conversationId", "c1"}, {"message", message("a", 1)}}, ""},
        {"rename", "rename_conversation", {{"id", "c1"}, {"newTitle", "x"}}, ""},
        {"link", "link_conversation_to_note", {{"conversationId", "c1"}, {"noteId", "n"}}, ""},
        {"cleanup", "cleanup_old_conversations", {{"olderThanDays", 30}}, ""},
    };
    for (const Case& c : clock_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.command, c.args).err, "second time provided was later than self");
    }
    // The row is as it was seeded. The ifnull is needed because joining NULL to text in SQL makes
    // the whole result NULL.
    EXPECT_EQ(store.column("SELECT title || ' ' || updatedAt || ' ' || ifnull(noteIds, 'NULL') FROM conversations"),
              Strings{"c1 1 NULL"});
    EXPECT_EQ(store.value("SELECT count(*) FROM conversation_messages"), "0");

    // The clock is put right again so that the errors below can only come from the lock. Reads and
    // writes alike must report a poisoned lock. One set of arguments serves all three commands,
    // and the extra id does not trouble the listing.
    store.now = k_now;
    store.db->connection().poison();
    for (const char* command : {"get_conversations", "delete_conversation", "toggle_pin"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(call(command, {{"id", "c1"}}).err, "poisoned lock: another task failed inside");
    }
    // Covers the whole test: no argument, clock or lock failure sent an event.
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace vorn::conversations
