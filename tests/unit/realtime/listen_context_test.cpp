/*
 * Checks how a listen context is read from JSON, merged and written back, and how the commands
 * around it act on the stored copy, the session record, the outgoing channel and the emitted
 * events. The first tests call the free functions directly, while the fixture tests go through
 * call(), which gives back ok, a value or an error. The stored context and the session's context
 * are separate copies: set_listen_context changes the stored one, and update_listen_context also
 * rewrites the session record and, during a session, sends a new configuration. Document text
 * comes from the resume database and is used or left out depending on the mode.
 */
#include "realtime/context/listen_context.hpp"

#include "realtime/context/answer_instructions.hpp"
#include "realtime/context/context_sources.hpp"
#include "realtime/context/session_update.hpp"
#include "realtime_fixture.hpp"
#include "support/strict_json.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace vorn::realtime {
namespace {

using testing::RealtimeFixture;

TEST(ListenContextJson, ReadsLeniently_WritesAllNineKeys) {
    // The unknown key is skipped and the null language reads as unset, but the empty
    // spokenLanguages array stays a set, empty list. The two must stay apart, because a merge
    // treats them differently.
    const auto c = read_listen_context(nlohmann::json::parse(
        R"({"mode":"meeting","keywords":["a","b"],"language":null,"unknown":5,"spokenLanguages":[]})"));
    EXPECT_EQ(c.mode, "meeting");
    EXPECT_EQ(c.keywords, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(c.language);
    EXPECT_EQ(c.spoken_languages, std::vector<std::string>{});
    // The text is compared whole, so this pins the key order as well as the rule that an unset
    // field is written as null and not left out.
    EXPECT_EQ(listen_context_text(c),
              R"({"description":null,"language":null,"spokenLanguages":[],"mode":"meeting","keywords":["a","b"],)"
              R"("responseStyle":null,"vocabularyLevel":null,"responseLength":null,"screenContext":null})");
    EXPECT_EQ(parse_listen_context(listen_context_text(c)), c);
}

TEST(ListenContextJson, RefusesWrongTypesAndRepeatedKeys) {
    // nlohmann's plain parse accepts a repeated key without complaint, so the repeat has to be
    // caught while the text is being read. The check on `description` puts the repeat one level
    // down.
    const char* invalid[] = {
        R"({"mode":5})",
        R"({"keywords":"a"})",
        R"({"keywords":["a",1]})",
        R"({"mode":"a","mode":"b"})",
        R"({"description":{"x":1,"x":2}})",
        R"([])",
    };
    for (const char* text : invalid) EXPECT_THROW(parse_listen_context(text), support::JsonReadError) << text;
}

TEST(MergeListenContext, IncomingFieldsWinAndNothingIsRemoved) {
    const ListenContext stored{.description = "old", .language = "fr", .mode = "meeting",
                               .keywords = std::vector<std::string>{"k"}};
    // An empty string and an empty list count as set, so they replace "old" and {"k"}. Language
    // and mode are unset here and keep their stored values, which also means that a merge cannot
    // clear a field back to unset.
    const ListenContext incoming{.description = "", .keywords = std::vector<std::string>{},
                                 .response_length = "long"};
    const ListenContext merged = merge_listen_context(stored, incoming);
    EXPECT_EQ(merged, (ListenContext{.description = "", .language = "fr", .mode = "meeting",
                                     .keywords = std::vector<std::string>{}, .response_length = "long"}));
    EXPECT_EQ(merge_listen_context(stored, ListenContext{}), stored);
}

TEST(MaxOutputTokens, FollowsTheResponseLengthExactly) {
    EXPECT_EQ(max_output_tokens_for(ListenContext{.response_length = "long"}), 600u);
    EXPECT_EQ(max_output_tokens_for(ListenContext{.response_length = "short"}), 160u);
    // The match is on exact case: "LONG" gets the same 420 as "balanced" and as no context at all,
    // not the 600 of "long".
    EXPECT_EQ(max_output_tokens_for(ListenContext{.response_length = "LONG"}), 420u);
    EXPECT_EQ(max_output_tokens_for(ListenContext{.response_length = "balanced"}), 420u);
    EXPECT_EQ(max_output_tokens_for(std::nullopt), 420u);
}

struct ListenContextCommands : RealtimeFixture {
    // Returns a copy made under the lock, so the assertions run on it after the lock is released.
    std::optional<ListenContext> stored() {
        return store->stored.with([](auto& slot) { return slot; });
    }
};

TEST_F(ListenContextCommands, SetMergesGetWritesClearEmpties) {
    EXPECT_EQ(call("get_listen_context").value, nullptr);
    ASSERT_TRUE(call("set_listen_context", {{"context", {{"mode", "interview"}, {"keywords", {"x"}}}}}).ok);
    // This call names just the description; the mode and keywords checked below must survive from
    // the call before it.
    ASSERT_TRUE(call("set_listen_context", {{"context", {{"description", "Hiring loop"}}}}).ok);
    const auto got = call("get_listen_context").value;
    EXPECT_EQ(got["mode"], "interview");
    EXPECT_EQ(got["description"], "Hiring loop");
    EXPECT_EQ(got["keywords"], nlohmann::ordered_json::array({"x"}));
    EXPECT_TRUE(event_names().empty());  // setting touches no session and tells no window

    const auto refused = call("set_listen_context", {{"context", {{"mode", 3}}}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error,
              "invalid args `context` for command `set_listen_context`: invalid type: integer `3`, expected a string "
              "at `mode`");
    // The refused call must leave the stored context as it was, so a bad argument has to be
    // detected before anything is merged.
    EXPECT_EQ(stored()->mode, "interview");

    ASSERT_TRUE(call("clear_listen_context").ok);
    EXPECT_EQ(call("get_listen_context").value, nullptr);
}

TEST_F(ListenContextCommands, UpdateWithoutASessionSetsTheLimitAndStillTellsTheWindows) {
    ASSERT_TRUE(call("update_listen_context", {{"context", {{"responseLength", "long"}}}}).ok);
    // With no session live, the record still takes the new context and the limit of 600, but no
    // instructions are built.
    state->session.with([](RealtimeSession& s) {
        EXPECT_EQ(s.max_output_tokens, 600u);
        EXPECT_EQ(parse_listen_context(s.context_json), (ListenContext{.response_length = "long"}));
        EXPECT_TRUE(s.instructions.empty());
    });
    EXPECT_EQ(event_names(), std::vector<std::string>{"realtime:context-applied"});
    // The event carries a null payload, so it signals the change without including the context.
    EXPECT_EQ(emitted[0].second, nullptr);
}

TEST_F(ListenContextCommands, UpdateDuringASessionQueuesTheNewConfiguration) {
    // The row has to exist before the update below, which reads the documents again while it
    // rebuilds the instructions.
    exec_resume_db("INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, 'cv.pdf', 'Ten years of C++', 1)");
    ASSERT_TRUE(call("set_listen_context", {{"context", {{"mode", "interview"}, {"spokenLanguages", {"fr"}}}}}).ok);
    // The session starts with "en" while the stored context says "fr", so the message compared
    // below shows which of the two lists was sent.
    auto channel = go_live({"en"});

    // An empty update changes nothing stored, yet rebuilds and resends.
    ASSERT_TRUE(call("update_listen_context", {{"context", nlohmann::json::object()}}).ok);
    // Nothing here waits for the message, so it must already be in the channel when the command
    // returns.
    const auto message = channel->try_pop();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, support::websocket::Kind::text);
    const std::string documents = "User's CV/resume:\nTen years of C++";
    // The expected text comes from the same builder, fed with the stored context and the
    // documents. This checks which inputs the command passes on, not the wording of the
    // instructions.
    const auto expected_instructions = build_answer_instructions(*stored(), documents);
    // The session keeps the languages it started with.
    EXPECT_EQ(message->data, build_session_update(expected_instructions, {"en"}).dump());
    state->session.with([&](RealtimeSession& s) {
        EXPECT_EQ(s.instructions, expected_instructions);
        EXPECT_EQ(s.document_context, documents);
    });
    EXPECT_EQ(event_names(), std::vector<std::string>{"realtime:context-applied"});

    // "Meeting" is not a documents mode: the earlier document context goes.
    ASSERT_TRUE(call("update_listen_context", {{"context", {{"mode", "Meeting"}}}}).ok);
    ASSERT_TRUE(channel->try_pop());
    // Lowercase "meeting" does bring in documents, as the sources test below shows, so the mode is
    // compared by exact case.
    state->session.with([](RealtimeSession& s) { EXPECT_FALSE(s.document_context); });

    // A closed channel drops the message without failing the command.
    channel->close();
    EXPECT_TRUE(call("update_listen_context", {{"context", {{"mode", "general"}}}}).ok);
}

TEST_F(ListenContextCommands, PreferredLanguageSetsOrEndsTranslation) {
    ASSERT_TRUE(call("set_preferred_language", {{"language", "de"}}).ok);
    EXPECT_EQ(stored(), (ListenContext{.language = "de"}));

    ASSERT_TRUE(call("set_listen_context", {{"context", {{"mode", "meeting"}}}}).ok);
    auto channel = go_live();
    ASSERT_TRUE(call("set_preferred_language", {{"language", "fr"}}).ok);
    // Takes the message caused by "fr" off the channel, so that the next pop yields the one caused
    // by "auto".
    ASSERT_TRUE(channel->try_pop());
    ASSERT_TRUE(call("set_preferred_language", {{"language", "auto"}}).ok);
    // "auto" resets the language to unset instead of storing the word. A plain merge could not do
    // this, since it ignores unset incoming fields and would leave "fr" in place.
    EXPECT_EQ(stored(), (ListenContext{.mode = "meeting"}));
    const auto message = nlohmann::json::parse(channel->try_pop()->data);
    const std::string instructions = message["session"]["instructions"];
    // Checking the end of the text shows that no translation section follows the closing sentence;
    // the search below rules one out anywhere else.
    EXPECT_TRUE(instructions.ends_with("regardless of the language of the Context/Key topics above."));
    EXPECT_EQ(instructions.find("Translation mode"), std::string::npos);
}

TEST_F(ListenContextCommands, ABrokenLockFailsTheCommand) {
    // Poisoning puts the lock in the state it has after a task failed while holding it. Both
    // commands must report that as their error, and the update must stop before it emits an event.
    store->stored.poison();
    EXPECT_EQ(call("update_listen_context", {{"context", nlohmann::json::object()}}).error,
              "poisoned lock: another task failed inside");
    EXPECT_EQ(call("get_listen_context").error, "poisoned lock: another task failed inside");
    EXPECT_TRUE(event_names().empty());
}

TEST_F(ListenContextCommands, SourcesOutsideASessionFollowTheStoredMode) {
    exec_resume_db(
        "INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, 'cv.pdf', 'CV text', 1);"
        "INSERT INTO context_attachments (fileName, content, updatedAt) VALUES ('a.txt', 'first', 1), ('b.txt', 'second', 1);");
    auto sources = call("get_listen_context_sources").value;
    // The tables already hold rows, but with no stored context there is no mode to ask for
    // documents, so both fields are null.
    EXPECT_EQ(sources.dump(), R"({"isActive":false,"context":null,"documents":null})");

    ASSERT_TRUE(call("set_listen_context", {{"context", {{"mode", "general"}}}}).ok);
    EXPECT_EQ(call("get_listen_context_sources").value["documents"], nullptr);

    ASSERT_TRUE(call("set_listen_context", {{"context", {{"mode", "meeting"}}}}).ok);
    sources = call("get_listen_context_sources").value;
    EXPECT_EQ(sources["context"]["mode"], "meeting");
    // The resume comes first, then the attachments, each section under its own heading and parted
    // from the next by a blank line.
    EXPECT_EQ(sources["documents"],
              "User's CV/resume:\nCV text\n\nAdditional context document (a.txt):\nfirst\n\n"
              "Additional context document (b.txt):\nsecond");

    // A summary that is not blank wins, uncut.
    exec_resume_db("INSERT INTO context_summary (id, content, updatedAt) VALUES (1, ' \n', 1)");
    // A space and a newline count as blank, so the answer is still the joined text fetched before
    // the summary row existed.
    EXPECT_EQ(call("get_listen_context_sources").value["documents"], sources["documents"]);
    exec_resume_db("UPDATE context_summary SET content = 'The summary' WHERE id = 1");
    EXPECT_EQ(call("get_listen_context_sources").value["documents"], "The summary");
}

TEST_F(ListenContextCommands, SourcesDuringASessionReportWhatItUses) {
    ASSERT_TRUE(call("set_listen_context", {{"context", {{"mode", "meeting"}}}}).ok);
    go_live();
    // The stored mode is "meeting", yet the context is null: during a session the answer comes
    // from the session record, which go_live leaves without a context.
    EXPECT_EQ(call("get_listen_context_sources").value.dump(), R"({"isActive":true,"context":null,"documents":null})");
    state->session.with([](RealtimeSession& s) {
        // "interview" differs from the stored "meeting", so the result can only match if it is
        // read from the session.
        s.context_json = listen_context_text(ListenContext{.mode = "interview"});
        s.document_context = "docs";
    });
    const auto sources = call("get_listen_context_sources").value;
    EXPECT_EQ(sources["context"]["mode"], "interview");
    EXPECT_EQ(sources["documents"], "docs");
}

TEST_F(ListenContextCommands, DocumentsAreCutTo30000Characters) {
    std::string resume;
    for (int i = 0; i < 40000; ++i) resume += "\xC3\xA9";  // é: two bytes, one character
    resume_db->connection().with([&](SQLite::Database& db) {
        SQLite::Statement insert(db, "INSERT INTO resume (id, fileName, content, updatedAt) VALUES (1, 'cv', ?1, 1)");
        insert.bind(1, resume);
        insert.exec();
    });
    const auto documents = load_context_documents(*resume_db);
    ASSERT_TRUE(documents);
    const std::string prefix = "User's CV/resume:\n";
    // The heading counts towards the limit. It has 18 characters, which leaves 29982 for the
    // resume, or 59964 bytes at two bytes each. Counting bytes instead would cut far too early and
    // could split a character.
    EXPECT_EQ(*documents, prefix + resume.substr(0, 2 * (30000 - prefix.size())));

    resume_db->connection().poison();
    // A broken database lock gives no documents instead of an exception, so a caller cannot tell
    // it from an empty database.
    EXPECT_FALSE(load_context_documents(*resume_db));
}

TEST_F(ListenContextCommands, NoDocumentsGiveNoText) {
    EXPECT_FALSE(load_context_documents(*resume_db));
    // Both rows have the same updatedAt and go in as b, then a. The expected text keeps that
    // order, so attachments are not sorted by name.
    exec_resume_db("INSERT INTO context_attachments (fileName, content, updatedAt) VALUES ('b', 'two', 1), ('a', 'one', 1)");
    EXPECT_EQ(load_context_documents(*resume_db),
              "Additional context document (b):\ntwo\n\nAdditional context document (a):\none");
}

}  // namespace
}  // namespace vorn::realtime
