/*
 * Tests the vision chat command at two levels: by name with JSON arguments, like a caller, and as
 * a coroutine with its time limits passed in, so that timeouts take seconds. The named runs check
 * the request body, the refusals and the target window. The timed runs script slow replies and
 * check which limit fires and that no event follows the failure. A last test covers the
 * log-friendly description of an image, which needs no server.
 */
#include "chat/vision_chat.hpp"

#include "chat_fixture.hpp"
#include "support/base64.hpp"

#include <thread>

namespace vorn::chat {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* k_path = "/api/ai/openai/vision";

struct VisionChatFixture : ChatFixture {
    static json vision(const std::string& prompt) {
        return {{"prompt", prompt}, {"imageData", "data:image/jpeg;base64,AAAA"},
                {"token", test_services::TestServices::k_default_token}};
    }
    // The call with shortened limits; "" on success, else the error text.
    std::string stream(const VisionChatRequest& request, VisionLimits limits) {
        try {
            // use_future turns the coroutine into a future. get() blocks until it is done and
            // throws its exception again in this thread, where the catch turns it into text.
            // Blocking also keeps request and limits alive for as long as the coroutine uses them.
            boost::asio::co_spawn(runtime.io(), stream_vision_chat(app, "input", request, limits),
                                  boost::asio::use_future)
                .get();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    static VisionChatRequest request(const std::string& prompt) {
        return {prompt, "data:image/jpeg;base64,AAAA", test_services::TestServices::k_default_token, std::nullopt,
                std::nullopt, std::nullopt};
    }
};

TEST_F(VisionChatFixture, PostsTheBodyWithoutAUsageFeatureAndStreamsToTheCallerWithNoModel) {
    json args = vision("what is on screen");
    // Passing a message list is what changes the body: detail becomes "auto", the default token
    // limit 3000, and capturedAt is sent. The last test step below shows the same call without a
    // list.
    args["messages"] = json::array({{{"role", "user"}, {"content", "and this?"}}});
    args["capturedAt"] = 1700000000123ull;
    ASSERT_EQ(run("stream_vision_chat", args), "");
    auto sent = server->requests_to(k_path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"({"capturedAt":1700000000123,"detail":"auto","imageData":"data:image/jpeg;base64,AAAA","maxTokens":3000,)"
              R"("messages":[{"content":"and this?","role":"user"}],"prompt":"what is on screen","temperature":0.3})");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent[0].header("x-app-client"), "VornApp/1.3.4 webkitgtk");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // Unlike the text and Claude commands, this one sends no usage feature header at all, not even
    // the "ask" default.
    EXPECT_FALSE(sent[0].header("x-vorn-usage-feature"));
    EXPECT_EQ(chunks(), (std::vector<std::string>{"Echo: ", "what ", "is ", "on ", "screen"}));
    ASSERT_EQ(ends().size(), 1u);
    EXPECT_EQ(ends()[0]["model"], nullptr);
    for (const auto& e : events_seen()) EXPECT_EQ(e.target, "input") << e.name;
}

TEST_F(VisionChatFixture, RefusedArgumentsSendNothing) {
    struct Case {
        const char* what;
        json args;
        std::string error;
    };
    json last_assistant = vision("p");
    last_assistant["messages"] = json::array({{{"role", "assistant"}, {"content", "x"}}});
    // An empty list is refused, whereas leaving the list out is allowed and means a single
    // question about the image.
    json empty_list = vision("p");
    empty_list["messages"] = json::array();
    json line_break = vision("p");
    line_break["token"] = "tok\r\nX-Injected: 1";
    const Case cases[] = {
        {"the last message not from the user", last_assistant, "Invalid Vision conversation"},
        {"an empty list", empty_list, "Invalid Vision conversation"},
        {"no image", {{"prompt", "p"}, {"token", "t"}}, "command stream_vision_chat missing required key imageData"},
        {"a token that would break the header", line_break, "invalid header value for Authorization"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run("stream_vision_chat", c.args), c.error);
    }
    EXPECT_TRUE(server->requests_to(k_path).empty());
    EXPECT_TRUE(events_seen().empty());
    // Without a list the detail is low and the capture time stays home.
    json alone = vision("p");
    alone["capturedAt"] = 5;
    // 50 lies below the lower bound of 100, so the body carries 100.
    alone["maxTokens"] = 50;
    ASSERT_EQ(run("stream_vision_chat", alone), "");
    EXPECT_EQ(server->requests_to(k_path).at(0).body,
              R"({"detail":"low","imageData":"data:image/jpeg;base64,AAAA","maxTokens":100,"prompt":"p","temperature":0.3})");
}

TEST_F(VisionChatFixture, EveryWaitIsBoundedAndAFailedCommandEmitsNothingAfterwards) {
    // The total is longer than the other limits, so that a delay of 2500 ms passes a 1000 ms limit
    // but stays within 3000 ms. The error then names the specific limit and not the whole one. The
    // "1s" in the expected texts comes from these values.
    const VisionLimits limits{.connect = 1000ms, .total = 3000ms, .headers = 1000ms, .first_chunk = 1000ms, .idle = 1000ms};
    const std::string delta = R"(data: {"choices":[{"delta":{"content":"hi"}}]})" "\n\n";
    // Builds a reply of n equal blocks, each sent after its own wait. With 20 blocks at 300 ms the
    // body would take 6 seconds: no gap reaches the idle limit of 1000 ms, so the total limit of
    // 3000 ms ends it.
    auto slow = [&](int n, std::chrono::milliseconds every) {
        test_services::Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
        for (int i = 0; i < n; ++i) reply.chunks.emplace_back(every, delta);
        return reply;
    };
    test_services::Reply late_head = streamed({delta, "data: [DONE]\n\n"});
    // Holds back the whole reply, headers included, so the headers limit fires. The two stalls
    // below send their headers at once and delay a block: the first block meets the first_chunk
    // limit, the second the idle limit.
    late_head.delay = 2500ms;
    test_services::Reply stall_first = streamed({delta});
    stall_first.chunks[0].first = 2500ms;
    test_services::Reply stall_after = streamed({delta, delta});
    stall_after.chunks[1].first = 2500ms;
    struct Case {
        const char* what;
        test_services::Reply reply;
        std::string error;
        std::optional<std::size_t> chunks;  // none: as many as the time allowed
    };
    const Case cases[] = {
        {"headers later than their limit", late_head, "Vision request timed out: no response from the server", 0},
        {"nothing after the headers", stall_first, "Response timed out: no data received for 1s", 0},
        {"a stall after the first block", stall_after, "Response timed out: no data received for 1s", 1},
        {"steady but longer than the whole limit", slow(20, 300ms), "Response timed out while receiving data", std::nullopt},
        {"a coded error", test_services::Reply::json(429, {{"code", "RATE_LIMITED"}, {"message", "slow down"}}),
         "RATE_LIMITED: slow down (429 Too Many Requests)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_path, c.reply);
        clear_events();
        EXPECT_EQ(stream(request("p"), limits), c.error);
        // Nothing arrives once the command has failed, not even later.
        const auto seen = chunks().size();
        // In the cases without chunks a block held back for 2500 ms would come about 1500 ms after
        // the failure at 1000 ms, so 1800 ms reaches past it. An empty optional does not equal 0,
        // so the steady stream waits 400 ms, longer than its gap of 300 ms.
        std::this_thread::sleep_for(c.chunks == 0u ? 1800ms : 400ms);
        EXPECT_EQ(chunks().size(), seen);
        if (c.chunks) {
            EXPECT_EQ(seen, *c.chunks);
        }
        EXPECT_TRUE(ends().empty());
    }
}

// The description gives the header, the size in bytes and the dimensions, and leaves out the image
// data. For text that is no data URL or has bad base64, len counts the whole input: the 22
// characters up to the comma plus "***" make 25.
TEST(VisionImageDescription, DescribesTheImageWithoutShowingIt) {
    // The explicit length is needed because the bytes contain zeros, at which a plain literal
    // would end. Width and height are four bytes each, high byte first: 0x0780 is 1920 and 0x0438
    // is 1080.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x07\x80\0\0\x04\x38\x08\x02\0\0\0", 29);
    // A JPEG frame header stores the height before the width: 0x021C is 540 and 0x03C0 is 960,
    // which must come out as 960x540. Another segment stands in front, so the reader has to step
    // over it to find the size.
    const std::string jpeg_head =
        std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x02\x1C\x03\xC0\x03", 18);
    struct Case {
        std::string image;
        std::string text;
    };
    const Case cases[] = {
        {"plain text", "not a data URL, len=10"},
        {"data:image/png;base64,***", "header=data:image/png;base64 invalid base64, len=25"},
        {"data:image/png;base64,QUJD", "header=data:image/png;base64 bytes=3 unreadable image"},
        {"data:image/png;base64," + support::base64_encode(png), "header=data:image/png;base64 bytes=29 size=1920x1080"},
        {"data:image/jpeg;base64," + support::base64_encode(jpeg_head),
         "header=data:image/jpeg;base64 bytes=18 size=960x540"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe_image_data(c.image), c.text);
    }
}

}  // namespace
}  // namespace vorn::chat
