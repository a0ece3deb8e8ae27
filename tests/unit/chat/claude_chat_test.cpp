/*
 * Runs the Claude chat command against the fixture's scripted HTTP server, and checks the reading
 * of token counts separately as a plain function. A streaming test builds arguments, runs the
 * command by name, and compares the returned error text, the requests the server recorded and the
 * events the fixture collected. A reply scripted for the path has to be in place before the run
 * that should receive it. Requests and events pile up over several runs within a test, so a check
 * on an exact number or on emptiness needs them cleared first.
 */
#include "chat/claude_chat.hpp"

#include "chat_fixture.hpp"

#include <gmock/gmock.h>

#include <limits>

namespace vorn::chat {
namespace {

using nlohmann::json;
using test_services::Reply;

constexpr const char* k_path = "/api/ai/claude/stream";
constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();

// Frames one event as a server-sent event stream does: a data line closed by a blank line. dump()
// without arguments writes compact JSON and escapes line breaks inside strings, so an event stays
// on one line whatever its text holds.
std::string data(const json& event) { return "data: " + event.dump() + "\n\n"; }
json text_delta(const std::string& text) { return {{"type", "text_delta"}, {"text", text}}; }
json usage_event(const json& usage) { return {{"type", "usage"}, {"usage", usage}}; }

using ClaudeChatFixture = ChatFixture;

json claude_args(const std::string& model) {
    json args = ChatFixture::ask("q");
    args["model"] = model;
    return args;
}

// A count that is no integer in the signed 64-bit range is read as 0 on its own, without spoiling
// the others. A missing or unusable total is replaced by the sum of the counts after that step:
// "12" and 5 with a null total give 0, 5 and 5.
TEST(ClaudeUsage, CountsThatDoNotFitBecomeZeroAndTheTotalASum) {
    struct Case {
        const char* what;
        json usage;
        ClaudeUsage expected;
    };
    // k_max + 1 is computed as unsigned, because the signed addition would overflow, which C++
    // leaves undefined. The sum has the same problem, so it stops at the end of the range: k_max
    // plus 9 stays k_max, and the minimum plus -1 stays the minimum.
    const Case cases[] = {
        {"no total: the sum", {{"input_tokens", 12}, {"output_tokens", 30}}, {12, 30, 42}},
        {"a fractional total: the sum", {{"input_tokens", 12}, {"output_tokens", 30}, {"total_tokens", 42.0}}, {12, 30, 42}},
        {"the given total wins", {{"input_tokens", 1}, {"output_tokens", 2}, {"total_tokens", 7}}, {1, 2, 7}},
        {"above the signed range", {{"input_tokens", std::uint64_t(k_max) + 1}, {"output_tokens", 5}}, {0, 5, 5}},
        {"negative counts fit", {{"input_tokens", -3}, {"output_tokens", 5}}, {-3, 5, 2}},
        {"text is no count", {{"input_tokens", "12"}, {"output_tokens", 5}, {"total_tokens", nullptr}}, {0, 5, 5}},
        {"the sum saturates", {{"input_tokens", k_max}, {"output_tokens", 9}}, {k_max, 9, k_max}},
        {"the sum saturates below too",
         {{"input_tokens", std::numeric_limits<std::int64_t>::min()}, {"output_tokens", -1}},
         {std::numeric_limits<std::int64_t>::min(), -1, std::numeric_limits<std::int64_t>::min()}},
        {"an empty object", json::object(), {0, 0, 0}},
        {"not an object", json::array({1, 2}), {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_claude_usage(c.usage), c.expected) << c.what;
}

// The model must match one of two ids exactly. A shortened id, other capitals, a nickname and the
// empty string are refused before a request or an event goes out, and no default model takes their
// place.
TEST_F(ClaudeChatFixture, OnlyTheTwoModelIdsAreSent) {
    for (const char* model : {"claude-sonnet-5", "claude-haiku-4-5-20251001"}) {
        ASSERT_EQ(run("stream_claude_chat", claude_args(model)), "") << model;
        // The log still holds the previous model's request, so back() picks the newest. Comparing
        // the whole text works because nlohmann's json keeps object keys sorted, which puts
        // max_completion_tokens first and stream last.
        EXPECT_EQ(server->requests_to(k_path).back().body,
                  std::string(R"({"max_completion_tokens":1000,"messages":[{"content":"q","role":"user"}],"model":")") +
                      model + R"(","stream":true})");
    }
    // Drops what the two accepted runs left behind, so that the emptiness checks at the end speak
    // of the refused models alone.
    server->clear_requests();
    clear_events();
    for (const char* model : {"claude-haiku-4-5", "Claude-Sonnet-5", "claude-fast", "claude-advanced", ""})
        EXPECT_EQ(run("stream_claude_chat", claude_args(model)), "CLAUDE_REQUEST_REJECTED") << model;
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(events_seen().empty());
}

// The feature is matched with its case: "vision" passes through, while "VISION" falls back to
// "ask" without an error. Both requests stay in the log in the order sent, hence sent[0] and
// sent[1].
TEST_F(ClaudeChatFixture, TheRequestCarriesTheUsageFeatureAndTheCommonHeaders) {
    json args = claude_args("claude-sonnet-5");
    args["feature"] = "vision";
    ASSERT_EQ(run("stream_claude_chat", args), "");
    args["feature"] = "VISION";
    ASSERT_EQ(run("stream_claude_chat", args), "");
    auto sent = server->requests_to(k_path);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("x-vorn-usage-feature"), "vision");
    EXPECT_EQ(sent[1].header("x-vorn-usage-feature"), "ask");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent[0].header("x-app-client"), "VornApp/1.3.4 webkitgtk");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
}

TEST_F(ClaudeChatFixture, ReadsItsOwnEventsAndEndsWithItsOwnPayload) {
    const std::string model = "claude-haiku-4-5-20251001";
    // With no usage read, the end payload keeps the usage key and sets it to null, so a listener
    // finds the same four keys either way.
    const std::string no_usage = R"({"model":"claude-haiku-4-5-20251001","provider":"anthropic","success":true,"usage":null})";
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> deltas;
        std::string end;
    };
    // In the second case the last usage stands alone and is not merged: input 2, output 0 because
    // it is missing, and the given total 9 instead of the sum 2. The split character is the
    // three-byte euro sign, cut after two bytes, so bytes must be held back until the line is
    // complete. The text "cut" is lost because its line has no line break, yet the stream still
    // ends as a success.
    const Case cases[] = {
        {"deltas, an empty one too, then usage",
         {data(text_delta("Hi")), data(text_delta("")), data(usage_event({{"input_tokens", 12}, {"output_tokens", 30}})),
          "data: [DONE]\n\n"},
         {"Hi", ""},
         R"({"model":"claude-haiku-4-5-20251001","provider":"anthropic","success":true,)"
         R"("usage":{"input_tokens":12,"output_tokens":30,"total_tokens":42}})"},
        {"the second usage replaces the first; one without usage changes nothing",
         {data(usage_event({{"input_tokens", 1}})), data(usage_event({{"input_tokens", 2}, {"total_tokens", 9}})),
          data({{"type", "usage"}}), "data: [DONE]\n\n"},
         {},
         R"({"model":"claude-haiku-4-5-20251001","provider":"anthropic","success":true,)"
         R"("usage":{"input_tokens":2,"output_tokens":0,"total_tokens":9}})"},
        {"no text, other types, chat-completions chunks and non-objects are skipped",
         {data({{"type", "text_delta"}}), data({{"type", "ping"}, {"text", "no"}}),
          "data: {\"choices\":[{\"delta\":{\"content\":\"no\"}}]}\n", "data: [1,2]\n", "data: \"text\"\n", "data: [DONE]\n"},
         {}, no_usage},
        {"a character split across blocks", {"data: {\"type\":\"text_delta\",\"text\":\"\xE2\x82", "\xAC\"}\n"},
         {"\xE2\x82\xAC"}, no_usage},
        {"the end without [DONE]", {data(text_delta("a")), "data: {\"type\":\"text_delta\",\"text\":\"cut\"}"}, {"a"},
         no_usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_path, streamed(c.chunks));
        clear_events();
        EXPECT_EQ(run("stream_claude_chat", claude_args(model)), "");
        EXPECT_EQ(chunks(), c.deltas);
        // An assertion that stops the case, because the next line indexes the list and would read
        // past an empty one.
        ASSERT_EQ(ends().size(), 1u);
        EXPECT_EQ(ends()[0].dump(), c.end);
    }
}

// The returned error text is what reports a failure, and no end event follows it. Deltas emitted
// before the failure are not taken back, as "part" shows.
TEST_F(ClaudeChatFixture, FailuresSendNoEndEvent) {
    struct Case {
        const char* what;
        Reply reply;
        std::vector<std::string> deltas;
        // A matcher type lets the table mix exact texts, which convert to an equality match, with
        // the prefix match needed for the transport error, whose text goes on with the request's
        // url.
        testing::Matcher<std::string> error;
    };
    // The error text is the code, then the message after a colon if there is one, then the status
    // in brackets. The 503 reply has no body here, so its code comes from the x-error-code header.
    const Case cases[] = {
        {"a backend code", Reply::json(429, {{"code", "CLAUDE_RATE_LIMITED"}, {"message", "slow down"}}), {},
         "CLAUDE_RATE_LIMITED: slow down (429 Too Many Requests)"},
        {"a header code", Reply{.status = 503, .headers = {{"x-error-code", "CLAUDE_UNAVAILABLE"}}}, {},
         "CLAUDE_UNAVAILABLE (503 Service Unavailable)"},
        {"a truncated body", streamed({data(text_delta("part"))}, true), {"part"},
         testing::StartsWith("error sending request for url (")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_path, c.reply);
        clear_events();
        EXPECT_THAT(run("stream_claude_chat", claude_args("claude-sonnet-5")), c.error);
        EXPECT_EQ(chunks(), c.deltas);
        EXPECT_TRUE(ends().empty());
    }
}

}  // namespace
}  // namespace vorn::chat
