/*
 * Runs the commands that turn a transcript into a stored note or into a preview against a scripted
 * HTTP server. A test sets up the reply and the rows, calls a command, then compares four traces:
 * the answer, the table, the emitted events and the requests the server received. Reading the
 * events also empties the list, so a bare take_events() discards what the setup caused. Without a
 * scripted reply the server sends a valid record titled "Session record", which the success cases
 * rely on.
 */
#include "summary_fixture.hpp"

#include <gmock/gmock.h>

namespace vorn::notes {
namespace {

using nlohmann::json;
using test_services::Reply;
using namespace std::chrono_literals;

using AutomaticNoteTest = SummaryFixture;

// The count is in pieces, not bytes: a two-byte letter repeated 40 times gives 80 bytes. The fill
// constructor of std::string cannot do this, as it repeats a single char.
std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The default token is one the command accepts, so only tests about authentication need to pass
// their own.
json generate_args(const std::string& transcript, const std::string& token = SummaryFixture::k_token) {
    return {{"transcript", transcript}, {"token", token}};
}

TEST_F(AutomaticNoteTest, CountsCharactersOfTheTrimmedTranscript) {
    // 39 accented letters are 78 bytes: short; 40 are long enough.
    const std::string short_one = " \n\u2003" + repeat("\xC3\xA9", 39) + "\t\r\n";
    // Too short is not a failure: the call succeeds with null and leaves no event, no row and no
    // request. The em space in front has to be trimmed like the ASCII blanks, or the count would
    // reach 40.
    auto a = call_async("generate_note_from_transcript", generate_args(short_one));
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null());
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(column("SELECT id FROM notes").empty());
    EXPECT_TRUE(server->requests().empty());

    // One letter more crosses the limit. The blanks around it must be gone from the answer, the
    // row and the request alike.
    const std::string long_one = " \n" + repeat("\xC3\xA9", 40) + "\n ";
    a = call_async("generate_note_from_transcript", generate_args(long_one));
    EXPECT_TRUE(a.ok) << a.error;
    // The answer tells a written note from none: the note as it was last stored.
    EXPECT_EQ(a.value["transcript"], repeat("\xC3\xA9", 40));
    EXPECT_EQ(a.value["status"], "ready");
    EXPECT_EQ(column("SELECT transcript FROM notes"), std::vector<std::string>{repeat("\xC3\xA9", 40)});
    ASSERT_EQ(summary_requests().size(), 1u);
    // The first message is the system prompt and the second the transcript, each line prefixed
    // with its number from 0. One line therefore yields just "[0] ".
    const auto body = json::parse(summary_requests()[0].body);
    EXPECT_EQ(body["messages"][1]["content"], "[0] " + repeat("\xC3\xA9", 40));
}

TEST_F(AutomaticNoteTest, AnnouncesGeneratingThenReady) {
    const std::string transcript = "USER: the launch moves to March\nREMOTE: agreed, March the 4th";
    // The optional arguments reach the note under other names: durationSec becomes duration and
    // sessionStartedAt becomes createdAt. The qa value is a string that happens to hold JSON, and
    // it must come back as that same string.
    auto a = call_async("generate_note_from_transcript",
                        {{"transcript", transcript}, {"token", k_token}, {"durationSec", 95},
                         {"sessionStartedAt", 1'699'000'000'000}, {"qa", "[{\"q\":\"when\"}]"}});
    ASSERT_TRUE(a.ok) << a.error;

    const auto events = take_events();
    // ASSERT ends the test here on a wrong count, which keeps the indexing below within bounds.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "notes:created");
    EXPECT_EQ(events[0].payload["status"], "generating");
    EXPECT_EQ(events[0].payload["title"], "Listen");
    EXPECT_EQ(events[0].payload["content"], "");
    EXPECT_EQ(events[0].payload["noteType"], "automatic");
    EXPECT_EQ(events[0].payload["transcript"], transcript);
    EXPECT_EQ(events[0].payload["duration"], 95);
    EXPECT_EQ(events[0].payload["createdAt"], 1'699'000'000'000);
    EXPECT_EQ(events[0].payload["qa"], "[{\"q\":\"when\"}]");
    // No tags were passed, so the field is present as null and not as an empty string.
    EXPECT_TRUE(events[0].payload["tags"].is_null());

    EXPECT_EQ(events[1].name, "notes:updated");
    EXPECT_EQ(events[1].payload["id"], events[0].payload["id"]);
    EXPECT_EQ(events[1].payload["status"], "ready");
    EXPECT_EQ(events[1].payload["title"], "Session record");
    // The reference survives because the transcript has two lines, numbered 0 and 1, and it names
    // 0.
    EXPECT_THAT(events[1].payload["content"].get<std::string>(),
                testing::HasSubstr("the launch moves to March <vorn-ref seg=\"0\"></vorn-ref>"));
    EXPECT_EQ(events[1].payload["transcript"], transcript);
    EXPECT_EQ(events[1].payload["qa"], "[{\"q\":\"when\"}]");
    EXPECT_EQ(column("SELECT status || '|' || title FROM notes"), std::vector<std::string>{"ready|Session record"});
    // The caller gets the very object the listeners got, so both can render the note from the same
    // fields.
    EXPECT_EQ(a.value, events[1].payload);
}

// The note is stored and announced before the token is checked, so even an unauthenticated call
// leaves a row. A failure turns that row into an error note that keeps the placeholder title and
// empty content.
TEST_F(AutomaticNoteTest, AFailedRequestLeavesAnErrorNote) {
    const std::string transcript = "USER: " + std::string(60, 'w');
    struct Case {
        const char* what;
        std::string token;
        // Empty when the call must fail before any request goes out. It decides both whether a
        // reply is scripted and how many requests are expected.
        std::optional<Reply> reply;
        std::string error;
    };
    const Case cases[] = {
        {"an empty token", "", std::nullopt, "Not authenticated"},
        {"a white-space token", " \t", std::nullopt, "Not authenticated"},
        {"a backend error", k_token, Reply::text(502, "upstream down"),
         "Note generation request failed: 502 Bad Gateway upstream down"},
        {"an empty reply", k_token, streamed({k_done_line}), "Empty note summary"},
        {"a reply that is not a record", k_token, streamed({delta_line("Sure! Here it is"), k_done_line}),
         "Invalid summary format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows, events and requests of the previous case have to go first, since the checks below
        // expect exact counts.
        exec("DELETE FROM notes");
        take_events();
        server->reset();
        if (c.reply) server->script("POST", k_path, *c.reply);
        auto a = call_async("generate_note_from_transcript", generate_args(transcript, c.token));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, c.error);
        const auto events = take_events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].name, "notes:created");
        EXPECT_EQ(events[1].name, "notes:updated");
        EXPECT_EQ(events[1].payload["status"], "error");
        EXPECT_EQ(events[1].payload["title"], "Listen");
        EXPECT_EQ(events[1].payload["content"], "");
        EXPECT_EQ(column("SELECT status || '|' || title || '|' || content FROM notes"),
                  std::vector<std::string>{"error|Listen|"});
        // The two token cases must send nothing. The others send one request, so a failed one is
        // not retried.
        EXPECT_EQ(summary_requests().size(), c.reply ? 1u : 0u);
    }
}

TEST_F(AutomaticNoteTest, ANoteDeletedWhileTheRequestRunsIsNotWrittenAgain) {
    // The reply waits until the note is gone.
    Reply slow = streamed(record_deltas(R"({"title":"t","content":"c"})", 8));
    // The delay holds the reply back long enough for the delete to land between the request and
    // its answer.
    slow.delay = 2000ms;
    server->script("POST", k_path, slow);
    Dispatcher dispatcher(app, table);
    // The test dispatches by hand because call_async returns only once the answer is there, too
    // late to delete anything. A promise cannot be copied, so the callback shares ownership of it
    // and stays copyable.
    auto promise = std::make_shared<std::promise<Answer>>();
    shell::Responder respond = [promise](shell::CommandResult r) { promise->set_value(Answer{r.ok, r.value, r.error}); };
    dispatcher.dispatch(shell::Invocation{"listen", "generate_note_from_transcript",
                                          generate_args("USER: " + std::string(50, 'z')), false, {}},
                        respond);
    // Once the request has arrived the row exists, so its id can be read and deleted while the
    // reply is still pending.
    ASSERT_TRUE(server->wait_for_requests(k_path, 1, 30s));
    const auto id = column("SELECT id FROM notes");
    ASSERT_EQ(id.size(), 1u);
    ok("delete_note", {{"id", id[0]}});
    // Blocks until the command has answered; only then are the table and the events final.
    const Answer a = promise->get_future().get();
    EXPECT_FALSE(a.ok);
    // The closing write must update an existing row. Inserting or replacing would bring back the
    // note the user has just deleted.
    EXPECT_EQ(a.error, "Query returned no rows");
    EXPECT_TRUE(column("SELECT id FROM notes").empty());
    std::vector<std::string> names;
    for (const auto& e : take_events()) names.push_back(e.name);
    // No "notes:updated" may follow the delete, or listeners would show the note again.
    EXPECT_EQ(names, (std::vector<std::string>{"notes:created", "notes:deleted"}));
}

using PreviewTest = SummaryFixture;

TEST_F(PreviewTest, AnswersANewRecordAndChangesNothing) {
    const std::string transcript = "USER: we compare the two offers\nREMOTE: the second one pays more";
    // The row is written directly with updatedAt 1 and an error status, so any write by the
    // preview would show. Its transcript ends in a line feed, which must not become a third
    // numbered line.
    exec("INSERT INTO notes (id, title, content, noteType, status, transcript, createdAt, updatedAt) VALUES "
         "('n1', 'Old', '<p>old</p>', 'automatic', 'error', '" + transcript + "\n', 1, 1)");
    // Two blanks, 996 letters and two blanks make exactly 1,000 characters but 1,996 bytes. It
    // passes only if the limit counts characters and includes 1,000.
    const std::string instruction = "  " + repeat("\xC3\xA9", 996) + "  ";  // 1,000 characters
    const Json answer = ok_async("preview_note_summary", {{"id", "n1"}, {"token", k_token}, {"instruction", instruction}});
    EXPECT_EQ(answer.dump(), (Json{{"title", "Session record"},
                                   {"content", "<h2>Summary</h2><p>USER: we compare the two offers "
                                               "<vorn-ref seg=\"0\"></vorn-ref></p><p>2 lines recorded.</p>"}})
                                 .dump());
    ASSERT_EQ(summary_requests().size(), 1u);
    const auto body = json::parse(summary_requests()[0].body);
    // Matching the end of the prompt also proves that the trailing blanks were trimmed before
    // sending.
    EXPECT_THAT(body["messages"][0]["content"].get<std::string>(),
                testing::EndsWith("do not invent facts): " + repeat("\xC3\xA9", 996)));
    EXPECT_EQ(body["messages"][1]["content"], "[0] USER: we compare the two offers\n[1] REMOTE: the second one pays more");
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(column("SELECT title || '|' || content || '|' || status || '|' || updatedAt FROM notes"),
              std::vector<std::string>{"Old|<p>old</p>|error|1"});
}

TEST_F(PreviewTest, RefusesWhatCannotBePreviewed) {
    const std::string long_enough = "USER: " + std::string(40, 'a');
    // Each row fails for one reason only: "manual" and "busy" have transcripts that are long
    // enough, "short" has 39 characters inside its blanks, and "exact" sits right on the limit of
    // 40.
    exec("INSERT INTO notes (id, title, content, noteType, status, transcript, createdAt, updatedAt) VALUES "
         "('manual', 't', '', 'manual', 'ready', '" + long_enough + "', 1, 1), "
         "('busy', 't', '', 'automatic', 'generating', '" + long_enough + "', 1, 1), "
         "('short', 't', '', 'automatic', 'ready', '  " + std::string(39, 'b') + "  ', 1, 1), "
         "('exact', 't', '', 'automatic', 'ready', '" + std::string(40, 'c') + "', 1, 1), "
         "('null', 't', '', 'automatic', 'ready', NULL, 1, 1)");
    struct Case {
        const char* what;
        json args;
        std::string error;
    };
    // The cases pin the order of the checks: instruction length, then the note, then its
    // transcript, then the token. The first has 1 + 1,000 characters and would trim down to one,
    // so the length is taken before trimming. A null instruction counts as none given.
    const Case cases[] = {
        {"an instruction of 1,001 characters, most of them blanks",
         {{"id", "exact"}, {"token", k_token}, {"instruction", "x" + std::string(1000, ' ')}},
         "Summary instruction too long"},
        {"the length is checked before the note", {{"id", "nowhere"}, {"token", k_token}, {"instruction", std::string(1001, 'i')}},
         "Summary instruction too long"},
        {"an unknown id", {{"id", "nowhere"}, {"token", k_token}}, "Query returned no rows"},
        {"a manual note", {{"id", "manual"}, {"token", k_token}}, "Query returned no rows"},
        {"a note still generating", {{"id", "busy"}, {"token", k_token}}, "Query returned no rows"},
        {"39 characters after trimming", {{"id", "short"}, {"token", k_token}}, "Transcript too short"},
        {"a NULL transcript", {{"id", "null"}, {"token", k_token}}, "Invalid column type Null at index: 0, name: transcript"},
        {"a blank token, after the transcript", {{"id", "exact"}, {"token", " "}, {"instruction", nullptr}},
         "Not authenticated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(err_async("preview_note_summary", c.args), c.error);
    }
    EXPECT_TRUE(server->requests().empty());
    // The row that was refused with a blank token works with a good one, which shows that 40
    // characters are enough.
    EXPECT_EQ(ok_async("preview_note_summary", {{"id", "exact"}, {"token", k_token}})["title"], "Session record");
    EXPECT_TRUE(take_events().empty());
}

}  // namespace
}  // namespace vorn::notes
