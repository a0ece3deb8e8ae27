/*
 * Follows a summary through its stages: numbering the transcript, sending the request, reading the
 * streamed reply, parsing the text as one record and cleaning the segment references in it. The
 * reader and request tests talk to a scripted server, while the record, reference and numbering
 * tests call plain functions on strings. The line count links the stages, because the numbers
 * given to the transcript lines decide which references in the answer are valid.
 */
#include "chat/streamed_reply.hpp"
#include "notes/note_summary.hpp"
#include "notes/note_summary_stream.hpp"
#include "summary_fixture.hpp"

#include <gmock/gmock.h>

namespace vorn::notes {
namespace {

using nlohmann::json;
using test_services::Reply;
using namespace std::chrono_literals;

using ReaderTest = SummaryFixture;

struct ReadOutcome {
    std::string text;
    std::string error;
};

TEST_F(ReaderTest, ReadsScriptedBlocksIntoOneText) {
    const std::string record = R"({"title":"Weekly sync","content":"<p>Done.</p>"})";
    // "é" is C3 A9; the emoji U+1F600 is F0 9F 98 80.
    const std::string split_e_1 = "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3";
    const std::string split_e_2 = "\xA9\"}}]}\n\n";
    const std::string emoji_1 = "data: {\"choices\":[{\"delta\":{\"content\":\"\xF0\x9F";
    const std::string emoji_2 = "\x98";
    const std::string emoji_3 = "\x80!\"}}]}\n\n";
    // Chunks that carry no text. The usage chunk has an empty choices array, so the reader must
    // not assume a first element.
    const std::string role = "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n";
    const std::string usage = "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":1}}\n\n";
    const std::string finish = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
    // A complete payload without its line feed. Only the line feed ends a line, so this text is
    // expected to be lost.
    const std::string unfinished = "data: {\"choices\":[{\"delta\":{\"content\":\"lost\"}}]}";
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::string text;
    };
    // The case without the blank cuts the six characters of "data: " off a delta line and puts
    // "data:" back. Neither that line nor "data:[DONE]" counts, so "kept" is still read after
    // them. The real end marker may carry a carriage return, and nothing behind it is read,
    // whether in the same block or a later one. A body that simply ends is no error: what was read
    // up to the last line feed is the result.
    const Case cases[] = {
        {"deltas that spell one record, then [DONE]", record_deltas(record, 7), record},
        {"an accented letter split between blocks", {split_e_1, split_e_2, k_done_line}, "caf\xC3\xA9"},
        {"a four-byte emoji split over three blocks", {emoji_1, emoji_2, emoji_3, k_done_line}, "\xF0\x9F\x98\x80!"},
        {"comments, event lines and data without the blank are skipped",
         {": keep-alive\n", "event: message\nid: 1\n", "data:" + delta_line("no blank").substr(6), "data:[DONE]\n",
          delta_line("kept"), k_done_line},
         "kept"},
        {"role, finish and usage chunks add nothing", {role, delta_line("a"), finish, usage, k_done_line}, "a"},
        {"a payload that is not JSON is skipped", {"data: {broken\n", "data: \n", delta_line("b"), k_done_line}, "b"},
        {"nothing is read after [DONE]", {delta_line("a") + "data: [DONE]\r\n" + delta_line("late"), delta_line("later")},
         "a"},
        {"no [DONE], the last data line ended by a line feed", {delta_line("a"), delta_line("b")}, "ab"},
        {"no [DONE], the last data line without its line feed is dropped", {delta_line("a"), unfinished}, "a"},
        {"an empty body", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_path, streamed(c.blocks));
        auto request = note_summary_request("USER: hi", k_token, "");
        // The lambda is a coroutine that uses its captures after it suspends. Its closure is a
        // temporary that lives to the end of this full expression, and run returns only with the
        // result, so the references stay valid.
        const std::string text = run([&]() -> boost::asio::awaitable<std::string> {
            auto reply = co_await chat::StreamedReply::open(runtime, request);
            co_return co_await read_note_summary_stream(*reply);
        }());
        EXPECT_EQ(text, c.text);
    }
}

// Text collected before a failure must not leak out, neither as a result nor inside the error
// message.
TEST_F(ReaderTest, FailuresDropWhatWasRead) {
    const std::string long_body(800, 'x');
    std::string accented_body;
    // 600 letters of two bytes make 1,200 bytes. The message keeps 500 characters, which are the
    // first 1,000 bytes; cutting at 500 bytes would give only 250 letters.
    for (int i = 0; i < 600; ++i) accented_body += "\xC3\xA9";
    Reply stalled = streamed({delta_line("collected")});
    // Sends one delta and then holds the body open, so only the time limit can end the exchange.
    stalled.stall_body = true;
    Reply broken = streamed({delta_line("collected")});
    // Cuts the body off early, which has to surface as a transport error and not as a normal end
    // of the stream.
    broken.truncate = true;
    struct Case {
        const char* what;
        Reply reply;
        // A plain string converts to a matcher for equality, so the HTTP cases are compared
        // exactly while the transport cases check only the stable parts of the message.
        testing::Matcher<std::string> error;
    };
    const Case cases[] = {
        {"404 with an 800-character body keeps its first 500",
         Reply::text(404, long_body), "Note generation request failed: 404 Not Found " + long_body.substr(0, 500)},
        {"characters are counted, not bytes", Reply::text(500, accented_body),
         "Note generation request failed: 500 Internal Server Error " + accented_body.substr(0, 1000)},
        {"a status without a standard phrase", Reply::text(599, "odd"),
         "Note generation request failed: 599 <unknown status code> odd"},
        {"a broken body is the client's own text",
         broken, testing::AllOf(testing::StartsWith("error sending request for url ("),
                                testing::Not(testing::HasSubstr("collected")))},
        {"a stall past the limit on the whole exchange", stalled,
         testing::AllOf(testing::HasSubstr("timed out"), testing::Not(testing::HasSubstr("collected")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_path, c.reply);
        // The limit spans the whole exchange, so a server that answers and then falls silent still
        // runs into it. It is short to keep the stalled case quick.
        auto request = note_summary_request("USER: hi", k_token, "", 1500ms);
        // Stays empty if nothing is thrown, and none of the matchers accepts an empty string, so a
        // missing failure is noticed.
        std::string error;
        try {
            run([&]() -> boost::asio::awaitable<std::string> {
                auto reply = co_await chat::StreamedReply::open(runtime, request);
                co_return co_await read_note_summary_stream(*reply);
            }());
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_THAT(error, c.error);
    }
}

// The text must be one record and nothing else: an object with exactly the two keys, or an array
// of two strings. Fences, surrounding words, extra values and wrong types are refused, not
// repaired.
TEST(SummaryRecord, IsExactlyOneRecord) {
    struct Case {
        const char* what;
        std::string text;
        std::string title;    // expected, when it reads
        std::string content;
        std::string error;    // expected, when it does not
    };
    const Case cases[] = {
        {"an object, trimmed around and inside", " \n{\"title\":\" Sync \",\"content\":\"<p>x</p>\\n\"}\u00a0",
         "Sync", "<p>x</p>", ""},
        {"keys in either order", R"({"content":"<p>c</p>","title":"t"})", "t", "<p>c</p>", ""},
        {"an array of two strings", R"(["t","<p>c</p>"])", "t", "<p>c</p>", ""},
        {"fenced JSON", "```json\n{\"title\":\"t\",\"content\":\"c\"}\n```", "", "", "Invalid summary format"},
        {"a second value", R"({"title":"t","content":"c"} {})", "", "", "Invalid summary format"},
        {"a third key", R"({"title":"t","content":"c","extra":"x"})", "", "", "Invalid summary format"},
        {"a duplicate key", R"({"title":"t","title":"u","content":"c"})", "", "", "Invalid summary format"},
        {"a missing key", R"({"title":"t"})", "", "", "Invalid summary format"},
        {"a number as title", R"({"title":5,"content":"c"})", "", "", "Invalid summary format"},
        {"an array of three strings", R"(["t","c","x"])", "", "", "Invalid summary format"},
        {"text around the record", R"(Here: {"title":"t","content":"c"})", "", "", "Invalid summary format"},
        {"a blank title", R"({"title":" \t","content":"c"})", "", "", "Empty summary"},
        {"a blank content", R"(["t","\u3000"])", "", "", "Empty summary"},
        {"nothing but white space", " \r\n\u2003", "", "", "Empty note summary"},
        {"the title keeps reference-like text", R"({"title":"<vorn-ref seg=\"9\"/> t","content":"c"})",
         "<vorn-ref seg=\"9\"/> t", "c", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Three lines allow the references 0 to 2. The title with seg 9 is still kept whole,
            // because only the content is cleaned.
            const Summary s = finish_summary(c.text, 3);
            // Reached only when nothing was thrown, so a case that names an error fails here.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(s.title, c.title);
            EXPECT_EQ(s.content, c.content);
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

// Each reference is either rewritten to one canonical element or removed, while the text around it
// stays. With three lines the valid numbers are 0, 1 and 2.
TEST(SummaryRecord, CleansSegmentReferencesAgainstTheLineCount) {
    struct Case {
        const char* what;
        std::string content;
        std::string cleaned;
    };
    // The first > ends a tag even when it belongs to something else: in seg="1>b"c the tag stops
    // before b, has no closing quote and goes, leaving b"c. With no > at all, everything from the
    // tag onwards is dropped. The number is parsed and written anew, so 002 becomes 2, and
    // 18446744073709551616, which is two to the 64th, no longer fits. Stray closing tags are
    // removed in one pass: taking the inner one out of a</vorn-</vorn-ref>ref>b forms a new one
    // that is not looked at again.
    const Case cases[] = {
        {"self-closing seg 2", R"(<p>a<vorn-ref seg="2"/></p>)", R"(<p>a<vorn-ref seg="2"></vorn-ref></p>)"},
        {"already an element", R"(a<vorn-ref seg="2"></vorn-ref>b)", R"(a<vorn-ref seg="2"></vorn-ref>b)"},
        {"seg 0 with other attributes", R"(<vorn-ref class="x" seg="0" id="y">)", R"(<vorn-ref seg="0"></vorn-ref>)"},
        {"seg 3 is past the last line", R"(a<vorn-ref seg="3"/>b)", "ab"},
        {"not a number", R"(a<vorn-ref seg="two"/>b)", "ab"},
        {"negative", R"(a<vorn-ref seg="-1"/>b)", "ab"},
        {"no seg", R"(a<vorn-ref/>b)", "ab"},
        {"an empty value", R"(a<vorn-ref seg=""/>b)", "ab"},
        {"blanks inside", R"(a<vorn-ref seg=" 1"/>b)", "ab"},
        {"one leading plus keeps its number", R"(<vorn-ref seg="+1"/>)", R"(<vorn-ref seg="1"></vorn-ref>)"},
        {"two pluses", R"(a<vorn-ref seg="++1"/>b)", "ab"},
        {"leading zeros are dropped", R"(<vorn-ref seg="002"/>)", R"(<vorn-ref seg="2"></vorn-ref>)"},
        {"beyond 64 bits", R"(a<vorn-ref seg="18446744073709551616"/>b)", "ab"},
        {"no closing quote inside the tag", R"(a<vorn-ref seg="1>b"c)", "ab\"c"},
        {"stray closing tags are removed", "a</vorn-ref>b</vorn-ref>", "ab"},
        {"a closing tag cut in two joins again and is kept", "a</vorn-</vorn-ref>ref>b", "a</vorn-ref>b"},
        {"an unclosed reference ends the content", R"(<p>a</p><vorn-ref seg="1" b)", "<p>a</p>"},
        {"the first > after it closes the tag", R"(<vorn-ref seg="1" <b>x)", R"(<vorn-ref seg="1"></vorn-ref>x)"},
        {"no reference at all", "<h2>T</h2><p>x &gt; y</p>", "<h2>T</h2><p>x &gt; y</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clean_segment_references(c.content, 3), c.cleaned);
    }
}

// The model cites lines by these numbers, so the numbering and the line count have to agree on
// what a line is.
TEST(SummaryRequest, NumbersTheTranscriptLines) {
    struct Case {
        const char* what;
        std::string transcript;
        std::string numbered;
        std::size_t lines;
    };
    // A line feed ends a line and does not start one: "a\n" is one line, while "a\n\n\nb" is four,
    // two of them empty but still numbered. Skipping the empty ones would shift every later
    // reference.
    const Case cases[] = {
        {"line feeds", "USER: a\nREMOTE: b", "[0] USER: a\n[1] REMOTE: b", 2},
        {"carriage returns before line feeds", "USER: a\r\nREMOTE: b\r\n", "[0] USER: a\n[1] REMOTE: b", 2},
        {"a final line feed starts no line", "a\n", "[0] a", 1},
        {"empty lines inside count", "a\n\n\nb", "[0] a\n[1] \n[2] \n[3] b", 4},
        {"a carriage return not before a line feed stays", "a\rb", "[0] a\rb", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(numbered_transcript(c.transcript), c.numbered);
        // The highest number printed is this count minus one, which is what makes the count usable
        // as the upper bound for references.
        EXPECT_EQ(transcript_lines(c.transcript).size(), c.lines);
    }
}

using RequestTest = SummaryFixture;

TEST_F(RequestTest, SendsWhatTheBackendExpects) {
    // The size in bytes, together with both ends, pins the prompt, so any edit to its text that
    // changes the length has to update this number.
    EXPECT_EQ(note_summary_prompt().size(), 2669u);
    EXPECT_TRUE(note_summary_prompt().starts_with("Write a faithful, useful session record"));
    EXPECT_TRUE(note_summary_prompt().ends_with("prioritize facts over boilerplate."));

    const std::string lf = "USER: we ship on Friday\nREMOTE: only if the tests pass";
    // The same two lines with carriage returns and a final line feed. Both forms must produce the
    // same user message.
    const std::string crlf = "USER: we ship on Friday\r\nREMOTE: only if the tests pass\r\n";
    // Starts with a line feed, so the preference follows the prompt on a line of its own. A blank
    // instruction has to leave out the whole line, not just its value.
    const std::string preference =
        "\nUser preference for focus/detail (must preserve transcript-only grounding; do not invent facts): ";
    struct Case {
        const char* what;
        std::string transcript;
        std::string instruction;
        std::string system;
    };
    const Case cases[] = {
        {"no instruction", lf, "", std::string(note_summary_prompt())},
        {"a blank instruction adds no preference line", crlf, " \t\u2003\n", std::string(note_summary_prompt())},
        {"an instruction, trimmed", lf, "  focus on dates \n", std::string(note_summary_prompt()) + preference + "focus on dates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The requests of the case before would otherwise be counted too, and index 0 would show
        // the wrong one.
        server->clear_requests();
        const Summary summary = run(request_note_summary(app, c.transcript, k_token, c.instruction));
        EXPECT_EQ(summary.title, "Session record");
        EXPECT_THAT(summary.content, testing::HasSubstr("we ship on Friday <vorn-ref seg=\"0\"></vorn-ref>"));

        const auto requests = summary_requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + k_token);
        EXPECT_EQ(r.header("x-app-client"), "VornApp/1.3.4 webkitgtk");
        EXPECT_EQ(r.header("content-type"), "application/json");
        // Two checks on the names work together: the first demands the three headers the client
        // sets, the second forbids all others beyond the HTTP library's own. A new header has to
        // be added to both.
        std::vector<std::string> names;
        for (const auto& [name, value] : r.headers) names.push_back(name);
        EXPECT_THAT(names, testing::IsSupersetOf({"authorization", "x-app-client", "content-type"}));
        // Beside libcurl's own (host, accept, content-length) nothing else.
        EXPECT_THAT(names, testing::Each(testing::AnyOf("authorization", "x-app-client", "content-type", "host",
                                                        "accept", "content-length")));

        // The ordered type keeps its keys in sequence and compares them that way, so this fixes
        // the order of the fields as well as their values.
        const auto body = nlohmann::ordered_json::parse(r.body);
        // In these brace lists a list made up of pairs led by a string becomes an object and other
        // lists become arrays, so messages is an array of two objects.
        const nlohmann::ordered_json expected{
            {"model", "gpt-4o-mini"},
            {"messages", {{{"role", "system"}, {"content", c.system}},
                          {{"role", "user"}, {"content", "[0] USER: we ship on Friday\n[1] REMOTE: only if the tests pass"}}}},
            {"stream", true}};
        EXPECT_EQ(body, expected);
    }
}

TEST_F(RequestTest, ChecksTheTokenBeforeAnything) {
    // The second token is blank only if the no-break space counts as white space; a check for
    // ASCII blanks alone would send it.
    for (const std::string token : {"", " \t\u00a0"}) {
        std::string error;
        try {
            run(request_note_summary(app, "USER: hello", token, ""));
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "Not authenticated");
    }
    // Both calls failed before the network was touched, so no transcript left the machine without
    // a token.
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace vorn::notes
