/*
 * Reads a chat reply that arrives as a stream of `data:` lines, first with the reader alone and
 * then through send_practice_chat and a local server. The reader takes blocks of any size and puts
 * lines together across them; feed returns true at the [DONE] line, and finish then gives the
 * joined content. A reply cut short, a reply that breaks the format and a failed connection have
 * separate error codes, and the tests hold these apart.
 */
#include "training/training_stream.hpp"

#include "practice_fixture.hpp"
#include "core/command_error.hpp"
#include "training/practice_frame.hpp"

namespace vorn::training {
namespace {

using nlohmann::json;

// dump() escapes a line feed in the content, so it cannot split the line. It also throws on
// invalid UTF-8, which is why such cases are written out as raw text.
std::string delta(const std::string& content) {
    return "data: " + json{{"choices", json::array({{{"index", 0}, {"delta", {{"content", content}}}}})}}.dump() + "\n";
}
std::string finish(const std::string& reason) {
    return "data: " +
           json{{"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", reason}}})}}.dump() +
           "\n";
}

// The content the reader gives for these blocks, or its error code.
std::string read_blocks(const std::vector<std::string>& blocks) {
    // Feeding stops once feed returns true. If it never does, finish() is what refuses the stream
    // for its missing [DONE]. The `content:` prefix keeps an empty reply apart from an error code.
    TrainingStreamReader reader;
    try {
        for (const auto& block : blocks)
            if (reader.feed(block)) break;
        return "content:" + reader.finish();
    } catch (const CommandError& e) {
        return e.what();
    }
}

TEST(TrainingStreamReader, ReadsTheRelayStreamStrictly) {
    const std::string done = "data: [DONE]\n";
    // These are 16,000 characters of two bytes. With the JSON around them they still fit in a line
    // of 65,536 bytes, so only the content limit is tried.
    const std::string content_32000 = text_of_bytes(32'000, "\xC3\xA9");
    // A comment line of exactly the limit before its line feed, and one byte more.
    const std::string line_65536 = ":" + std::string(65'535, 'x') + "\n";
    const std::string line_65537 = ":" + std::string(65'536, 'x') + "\n";
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::string expected;
    };
    // A stream is complete only with [DONE] and its line feed: a finish reason of stop does not
    // replace it, and a reason of length spoils the reply even when [DONE] follows. UTF-8 is
    // checked on whole lines, so a character may be split between blocks. The line limit counts
    // what was collected over several blocks, here 40,000 + 30,000 = 70,000 bytes, and the content
    // limit counts the sum of the deltas, here 32,000 + 1.
    const Case cases[] = {
        {"deltas then [DONE]", {delta("Hel"), delta("lo"), finish("stop"), done}, "content:Hello"},
        {"[DONE] without a blank after the colon", {delta("a"), "data:[DONE]\n"}, "content:a"},
        {"[DONE] with a carriage return", {delta("a"), "data: [DONE]\r\n"}, "content:a"},
        {"data lines without the blank", {"data:{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n", done}, "content:x"},
        {"skipped lines", {": comment\n", "event: message\n", "id: 7\n", "\n", "data\n", "   \n", delta("a"), done},
         "content:a"},
        {"a usage event changes nothing",
         {delta("a"), "data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}\n", done}, "content:a"},
        {"a null finish reason and a non-string delta are ignored",
         {"data: {\"choices\":[{\"delta\":{\"content\":5},\"finish_reason\":null}]}\n", delta("b"), done},
         "content:b"},
        {"a two-byte character split across blocks",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3", "\xA9\"}}]}\n", done}, "content:caf\xC3\xA9"},
        {"a line cut anywhere", {"da", "ta: {\"choices\":[{\"delta\":{\"content\":\"z\"}}]}", "\n", "data: [DO", "NE]\n"},
         "content:z"},
        {"garbage after [DONE] in its block is never examined", {delta("a") + done + "\xFF\xFE{not json\n"},
         "content:a"},
        {"content untrimmed", {delta("  a \n"), done}, "content:  a \n"},
        {"no content at all", {done}, "content:"},
        {"stop without [DONE]", {delta("a"), finish("stop")}, k_incomplete_reply},
        {"[DONE] without its line feed", {delta("a"), "data: [DONE]"}, k_incomplete_reply},
        {"an empty body", {}, k_incomplete_reply},
        {"finish reason length", {delta("a"), finish("length"), done}, k_incomplete_reply},
        {"finish reason content_filter", {finish("content_filter")}, k_incomplete_reply},
        {"an error event", {"data: {\"error\":null}\n", done}, k_invalid_reply},
        {"an error event with choices", {"data: {\"error\":{\"message\":\"x\"},\"choices\":[]}\n", done},
         k_invalid_reply},
        {"nothing after data:", {"data:\n", done}, k_invalid_reply},
        {"only blanks after data:", {"data:   \n", done}, k_invalid_reply},
        {"a payload that is not JSON", {"data: {\"choices\":\n", done}, k_invalid_reply},
        {"a comment line that is not UTF-8", {": caf\xE9\n", done}, k_invalid_reply},
        {"a data line that is not UTF-8", {"data: \"\xC3\"\n", done}, k_invalid_reply},
        {"a line of 65,536 bytes", {line_65536, done}, "content:"},
        {"a line of 65,537 bytes", {line_65537, done}, k_invalid_reply},
        {"a line over the limit across blocks", {std::string(40'000, ':'), std::string(30'000, 'x'), "\n", done},
         k_invalid_reply},
        {"content of 32,000 bytes", {delta(content_32000), done}, "content:" + content_32000},
        {"content of 32,001 bytes", {delta(content_32000), delta("x"), done}, k_invalid_reply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_blocks(c.blocks), c.expected);
    }
}

// ---- through the local services ----

using TrainingStreamFixture = PracticeFixture;

Answer chat_with(TrainingStreamFixture& f, const std::string& token, std::chrono::milliseconds timeout) {
    const std::string user_message = "{\"a\":1}";
    // The lambda has a name because the coroutine uses its captures while it runs. Both the lambda
    // and the variables it refers to stay alive until await returns.
    auto chat = [&]() -> boost::asio::awaitable<nlohmann::ordered_json> {
        std::string content = co_await send_practice_chat(f.runtime, token, "You are a test.", user_message, 1000, timeout);
        // This makes a JSON string of the content and does not parse it.
        co_return nlohmann::ordered_json(content);
    };
    return f.await(chat());
}

TEST_F(TrainingStreamFixture, SendsOneCompactRequestWithTheUsageFeature) {
    script_content("hello");
    auto answer = chat_with(*this, k_token, std::chrono::seconds(20));
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(*answer.ok, "hello");
    auto sent = sent_chat();
    // Compared byte for byte: the keys are in sorted order with no blanks between them, and the
    // user message travels as an escaped string, not as a nested object.
    EXPECT_EQ(sent.request.body,
              R"({"max_completion_tokens":1000,"messages":[{"content":"You are a test.","role":"system"},)"
              R"({"content":"{\"a\":1}","role":"user"}],"model":"gpt-4o-mini","stream":true,)"
              R"("stream_options":{"include_usage":true}})");
    EXPECT_EQ(sent.request.header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent.request.header("x-app-client"), "VornApp/1.3.4 webkitgtk");
    EXPECT_EQ(sent.request.header("x-vorn-usage-feature"), "ask");
    EXPECT_EQ(sent.request.header("content-type"), "application/json");
}

TEST_F(TrainingStreamFixture, TransportFaultsAndStatusesGiveTheirTexts) {
    using test_services::Reply;
    struct Case {
        const char* what;
        Reply reply;
        std::string expected;
    };
    Reply coded = Reply::json(401, {{"message", "expired"}});
    coded.headers.emplace_back("x-error-code", "UNAUTHORIZED");
    // The first line arrives at once and the next is due after 20 s, far beyond the 1.5 s that the
    // test allows. The content already read is given up.
    Reply stalled{.headers = {{"Content-Type", "text/event-stream"}},
                  .chunks = {{std::chrono::milliseconds(0), delta("a")}, {std::chrono::milliseconds(20'000), "\n"}}};
    // A connection that breaks off is a network error, whereas a body that ends properly without
    // [DONE] is an incomplete reply.
    Reply broken{.headers = {{"Content-Type", "text/event-stream"}},
                 .chunks = {{std::chrono::milliseconds(0), delta("a")}}, .truncate = true};
    const Case cases[] = {
        {"a status with x-error-code", coded, "UNAUTHORIZED: expired (401 Unauthorized)"},
        {"a 500 with a text body", Reply::text(500, "boom"),
         "Chat API error: 500 Internal Server Error \u2014 boom"},
        {"a body that stalls past the time-out", stalled, k_network_error},
        {"a body that breaks off", broken, k_network_error},
        {"no answer at all", Reply{.drop = true}, k_network_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_chat_path, c.reply);
        EXPECT_EQ(chat_with(*this, k_token, std::chrono::milliseconds(1500)).error, c.expected);
    }
}

TEST_F(TrainingStreamFixture, BlocksFromTheRelayAreReadWhereverTheyAreCut) {
    using test_services::Reply;
    using std::chrono::milliseconds;
    const std::string line = delta("caf\xC3\xA9");
    // find gives the place of the first of the two bytes, and the 1 added puts the cut behind it:
    // one chunk ends in C3 and the next begins with A9.
    const std::size_t cut = line.find("\xC3") + 1;  // inside the character
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::string expected;
    };
    // The over-long line has 1 + 40,000 + 40,000 = 80,001 bytes before its line feed, while
    // neither chunk alone passes the limit of 65,536.
    const Case cases[] = {
        {"a character cut between blocks", {line.substr(0, cut), line.substr(cut) + "data: [DONE]\n"}, "caf\xC3\xA9"},
        {"garbage after [DONE] in its block", {line + "data: [DONE]\n\xFF garbage"}, "caf\xC3\xA9"},
        {"no [DONE]", {line, finish("stop")}, k_incomplete_reply},
        {"an error event", {"data: {\"error\":{\"code\":\"rate_limit\"}}\n"}, k_invalid_reply},
        {"an over-long line", {":" + std::string(40'000, 'x'), std::string(40'000, 'x') + "\n"}, k_invalid_reply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
        // Apart in time, so that each reaches the reader as a block of its own.
        for (const auto& chunk : c.chunks) reply.chunks.emplace_back(milliseconds(30), chunk);
        server->script("POST", k_chat_path, reply);
        auto answer = chat_with(*this, k_token, std::chrono::seconds(20));
        // get<std::string>() takes the text out of its JSON string, so content and error code can
        // be compared in the same way.
        EXPECT_EQ(answer.ok ? answer.ok->get<std::string>() : answer.error, c.expected);
    }
}

TEST_F(TrainingStreamFixture, AnAddressOrATokenThatCannotBeSentIsANetworkError) {
    // A header value cannot hold a line feed, and a token beyond ASCII is refused here as well.
    // Both fail before anything is sent, as the empty list of requests shows.
    EXPECT_EQ(chat_with(*this, "tok\nen", std::chrono::seconds(5)).error, k_network_error);
    EXPECT_EQ(chat_with(*this, "caf\xC3\xA9", std::chrono::seconds(5)).error, k_network_error);
    EXPECT_TRUE(server->requests_to(k_chat_path).empty());
    ::setenv("VORN_API_URL_DEV", "not a url", 1);
    // The token is good this time, so the error comes from the address. This check stands last
    // because later calls would get the changed address too.
    EXPECT_EQ(chat_with(*this, k_token, std::chrono::seconds(5)).error, k_network_error);
}

}  // namespace
}  // namespace vorn::training
