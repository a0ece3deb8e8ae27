/*
 * Tests how a server's event stream becomes app events: one for each content delta, then a single
 * end event if the stream finished well. Two tests go through the stream_chat command and so cover
 * failed requests too; the one for time limits opens the reply itself, as it must pass its own
 * StreamTimeout. Table cases share one fixture, so each scripts the server and clears the recorded
 * events first. The last test checks value_at, the lookup by path in parsed JSON.
 */
#include "chat/chat_stream.hpp"

#include "chat/streamed_reply.hpp"
#include "chat_fixture.hpp"

#include <gmock/gmock.h>

namespace vorn::chat {
namespace {

using nlohmann::json;
using test_services::Reply;
using namespace std::chrono_literals;

constexpr const char* k_path = "/api/ai/openai/stream";

// Builds one event with a single choice, as a data line and the blank line that ends it. The
// finish reason is null by default, which must not erase an earlier one.
std::string delta(const std::string& text, json finish_reason = nullptr) {
    return "data: " + json{{"choices", {{{"delta", {{"content", text}}}, {"finish_reason", finish_reason}}}}}.dump() + "\n\n";
}

const char* k_done = "data: [DONE]\n\n";

using ReaderFixture = ChatFixture;

TEST_F(ReaderFixture, ReadsTheEventStreamLineByLine) {
    const json no_usage = nullptr;
    const json usage = {{"completion_tokens", 2}, {"prompt_tokens", 9}, {"total_tokens", 11}};
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> deltas;
        json finish_reason;
        json usage;
    };
    // Blocks are cut without regard to lines or characters: C3 and A9 are the two UTF-8 bytes of
    // one letter and must be joined before the JSON is parsed. In the case of skipped lines,
    // substr(6) removes the six characters of "data: ", so that the line has no blank after the
    // colon, which the reader does not accept.
    const Case cases[] = {
        {"two deltas, the finish reason of the last that had one",
         {delta("Hel", "length"), delta("lo", "stop"), k_done}, {"Hel", "lo"}, "stop", no_usage},
        {"null keeps the earlier finish reason", {delta("a", "stop"), delta("b"), k_done}, {"a", "b"}, "stop", no_usage},
        {"an empty delta is emitted", {delta(""), delta("x"), k_done}, {"", "x"}, nullptr, no_usage},
        {"usage in a later chunk replaces null",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}],\"usage\":null}\n\n",
          "data: {\"choices\":[],\"usage\":" + usage.dump() + "}\n\n", k_done},
         {"a"}, nullptr, usage},
        {"a line split across blocks", {"data: {\"choices\":[{\"delta\":{\"cont", "ent\":\"whole\"}}]}\n", k_done},
         {"whole"}, nullptr, no_usage},
        {"a character split across blocks", {"data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3", "\xA9\"}}]}\n", k_done},
         {"caf\xC3\xA9"}, nullptr, no_usage},
        {"other lines and non-JSON data are skipped",
         {": comment\n", "event: message\nid: 7\n", "data:" + delta("no blank").substr(6), "data: {not json\n", delta("kept"),
          k_done},
         {"kept"}, nullptr, no_usage},
        {"[DONE] with a carriage return ends; nothing after it is read", {delta("a") + "data: [DONE]\r\n" + delta("late")},
         {"a"}, nullptr, no_usage},
        {"the body's end without [DONE] still ends well; a last line without a line feed is dropped",
         {delta("a"), "data: {\"choices\":[{\"delta\":{\"content\":\"unfinished\"}}]}"}, {"a"}, nullptr, no_usage},
        {"an empty body", {}, {}, nullptr, no_usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_path, streamed(c.chunks));
        clear_events();
        EXPECT_EQ(run("stream_chat", ask("hi")), "");
        EXPECT_EQ(chunks(), c.deltas);
        ASSERT_EQ(ends().size(), 1u);
        // Comparing the dumped text also fixes the order of the keys, finishReason first and usage
        // last. ask() names no model, so the one here is what the command fills in.
        EXPECT_EQ(ends()[0].dump(), (nlohmann::ordered_json{{"finishReason", c.finish_reason},
                                                           {"model", "gpt-4o-mini"},
                                                           {"success", true},
                                                           {"usage", c.usage}})
                                        .dump());
    }
}

TEST_F(ReaderFixture, FailuresSendNoEndEvent) {
    struct Case {
        const char* what;
        Reply reply;
        std::vector<std::string> deltas;
        testing::Matcher<std::string> error;
    };
    // A code in the body brings the body's message along; a code found only in the header is shown
    // with the status, and the body, here slow, is left out. The first case still expects a and b,
    // because deltas are emitted as they arrive and are not withdrawn on failure.
    const Case cases[] = {
        {"a truncated chunked body is the client's error, not an end", streamed({delta("a"), delta("b")}, true),
         {"a", "b"}, testing::StartsWith("error sending request for url (" + server->base_url() + k_path + "): network error: ")},
        {"401 with a code in the body", Reply::json(401, {{"code", "UNAUTHORIZED"}, {"message", "invalid session"}}), {},
         "UNAUTHORIZED: invalid session (401 Unauthorized)"},
        {"429 with the code in the header", Reply{.status = 429, .headers = {{"x-error-code", "RATE_LIMITED"}}, .body = "slow"},
         {}, "RATE_LIMITED (429 Too Many Requests)"},
        {"500 without a code", Reply::text(500, "boom"), {}, "Chat API error: 500 Internal Server Error \u2014 boom"},
        {"no reply at all", Reply{.drop = true}, {}, testing::StartsWith("error sending request for url (")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_path, c.reply);
        clear_events();
        EXPECT_THAT(run("stream_chat", ask("hi")), c.error);
        EXPECT_EQ(chunks(), c.deltas);
        EXPECT_TRUE(ends().empty());
    }
}

// Vision chat's waits, at a scale a test can afford.
TEST_F(ReaderFixture, LimitsApplyToTheFirstBlockAndThenToEachSilence) {
    struct Case {
        const char* what;
        // The first value limits the wait for the first block, the second each later wait. With
        // 5000 and 1000 ms, a block at once and the next after 3000 ms fails after 1 s of silence.
        // With 500 ms and no second value, a first block after 1200 ms is still accepted.
        StreamTimeout timeout;
        std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;
        std::string error;
        std::size_t deltas;
    };
    const Case cases[] = {
        {"nothing within the first-chunk limit", {1000ms, 5000ms}, {{3000ms, delta("late")}},
         "Response timed out: no data received for 1s", 0},
        {"silence after a first block", {5000ms, 1000ms}, {{0ms, delta("a")}, {3000ms, delta("late")}},
         "Response timed out: no data received for 1s", 1},
        {"without an idle limit the first-chunk limit does not apply", {500ms, std::nullopt},
         {{1200ms, delta("a")}, {0ms, k_done}}, "", 1},
        {"blocks within the limits", {1000ms, 1000ms}, {{300ms, delta("a")}, {300ms, delta("b")}, {300ms, k_done}}, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
        reply.chunks = c.chunks;
        server->script("POST", "/stream", reply);
        clear_events();
        support::http::Request request{.method = "POST", .url = server->base_url() + "/stream"};
        std::string error;
        const std::optional<std::string> no_model;
        const std::string window = "input";
        // The coroutine reaches the captured locals through this lambda object, so both must
        // outlive it; the blocking get() below sees to that.
        auto task = [&]() -> boost::asio::awaitable<void> {
            auto opened = co_await StreamedReply::open(runtime, request);
            co_await read_chat_stream(app, *opened, no_model, window, c.timeout);
        };
        try {
            boost::asio::co_spawn(runtime.io(), task(), boost::asio::use_future).get();
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(chunks().size(), c.deltas);
        EXPECT_EQ(ends().size(), c.error.empty() ? 1u : 0u);
        if (c.error.empty()) {
            EXPECT_TRUE(ends()[0]["model"].is_null());
        }
    }
}

TEST(ValueAt, FollowsMembersAndPositionsLikeAJsonPointer) {
    // A "0" is a position in an array but a member name in an object. Past the end, with a leading
    // zero or below a string, the lookup gives a null pointer instead of throwing.
    const json v = json::parse(R"({"choices":[{"delta":{"content":"x"}}],"map":{"0":"zero"}})");
    EXPECT_EQ(*value_at(v, {"choices", "0", "delta", "content"}), "x");
    EXPECT_EQ(*value_at(v, {"map", "0"}), "zero");
    EXPECT_EQ(value_at(v, {"choices", "1"}), nullptr);
    EXPECT_EQ(value_at(v, {"choices", "00"}), nullptr);
    EXPECT_EQ(value_at(v, {"choices", "0", "delta", "content", "more"}), nullptr);
}

}  // namespace
}  // namespace vorn::chat
