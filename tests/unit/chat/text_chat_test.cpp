/*
 * Runs the text chat command against the fixture's scripted server and follows one question from
 * arguments to request to events. The tests cover the shape of the request, the defaults for model
 * and feature, refusals before sending, delivery to the calling window, and a body that stalls.
 * Where no reply is scripted, the server's built-in stream echoes the question word by word, and
 * the expected chunks rest on that. Loops clear requests and events for each case that counts
 * them.
 */
#include "chat/text_chat.hpp"

#include "chat_fixture.hpp"
#include "platform/window_labels.hpp"

#include <future>

namespace vorn::chat {
namespace {

using nlohmann::json;

constexpr const char* k_path = "/api/ai/openai/stream";

using TextChatFixture = ChatFixture;

TEST_F(TextChatFixture, PostsTheConversationWithSortedKeysAndTheCommonHeaders) {
    // A message may come as an object or as a two-element array of role and content. Both end up
    // as the same object in the body, and the unknown key "extra" is dropped. The token goes into
    // the authorization header and not into the body.
    json args = {{"messages", json::array({{{"role", "system"}, {"content", "be brief"}, {"extra", 1}},
                                            json::array({"user", "caf\xC3\xA9?"})})},
                 {"token", test_services::TestServices::k_default_token}};
    ASSERT_EQ(run("stream_chat", args), "");
    auto sent = server->requests_to(k_path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"({"messages":[{"content":"be brief","role":"system"},{"content":"café?","role":"user"}],)"
              R"("model":"gpt-4o-mini","stream":true,"stream_options":{"include_usage":true}})");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent[0].header("x-app-client"), "VornApp/1.3.4 webkitgtk");
    EXPECT_EQ(sent[0].header("x-vorn-usage-feature"), "ask");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // The built-in stream echoes the question, with its usage in a chunk of its own.
    EXPECT_EQ(chunks(), (std::vector<std::string>{"Echo: ", "caf\xC3\xA9?"}));
    ASSERT_EQ(ends().size(), 1u);
    EXPECT_EQ(ends()[0].dump(),
              R"({"finishReason":"stop","model":"gpt-4o-mini","success":true,)"
              R"("usage":{"completion_tokens":2,"prompt_tokens":10,"total_tokens":12}})");
}

// A null model or feature acts like a missing one. An empty model differs from a null one: it is
// sent unchanged, and the end event repeats it. The feature is "vision" on an exact match, and
// "Vision", "" and "notes" all become "ask".
TEST_F(TextChatFixture, TheModelAndTheUsageFeatureComeFromTheArguments) {
    struct Case {
        const char* what;
        json model;
        json feature;
        std::string sent_model;
        std::string sent_feature;
    };
    const Case cases[] = {
        {"neither", nullptr, nullptr, "gpt-4o-mini", "ask"},
        {"a model, and vision", "gpt-5", "vision", "gpt-5", "vision"},
        {"an empty model is sent as it is", "", "Vision", "", "ask"},
        {"an empty feature", "gpt-5", "", "gpt-5", "ask"},
        {"another feature", nullptr, "notes", "gpt-4o-mini", "ask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the single-request check below would fail from the second case on.
        server->clear_requests();
        clear_events();
        json args = ask("q");
        args["model"] = c.model;
        args["feature"] = c.feature;
        ASSERT_EQ(run("stream_chat", args), "");
        auto sent = server->requests_to(k_path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(json::parse(sent[0].body)["model"], c.sent_model);
        EXPECT_EQ(sent[0].header("x-vorn-usage-feature"), c.sent_feature);
        ASSERT_EQ(ends().size(), 1u);
        EXPECT_EQ(ends()[0]["model"], c.sent_model);
    }
}

TEST_F(TextChatFixture, BadArgumentsAndUnsafeTokensSendNothing) {
    // An empty list is valid here and goes out as []. The vision command refuses the same input,
    // so the two must not share this check.
    json empty = ask("q");
    empty["messages"] = json::array();
    ASSERT_EQ(run("stream_chat", empty), "");
    EXPECT_EQ(json::parse(server->requests_to(k_path).at(0).body)["messages"], json::array());
    server->clear_requests();
    clear_events();

    struct Case {
        const char* what;
        json args;
        std::string error;
    };
    json bad_message = ask("q");
    // An array message needs both role and content, so a length of 1 is refused while the
    // arguments are read.
    bad_message["messages"] = json::array({json::array({"user"})});
    json line_break = ask("q");
    // A line break inside the token would end the authorization line and begin another header. The
    // value is refused as a whole, not trimmed or escaped.
    line_break["token"] = "tok\r\nX-Injected: 1";
    const Case cases[] = {
        {"no messages", {{"token", "t"}}, "command stream_chat missing required key messages"},
        {"a malformed message", bad_message,
         "invalid args `messages` for command `stream_chat`: invalid length 1, expected struct ChatMessage with 2 elements"},
        {"a token that would break the header", line_break, "invalid header value for Authorization"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run("stream_chat", c.args), c.error);
    }
    EXPECT_TRUE(server->requests_to(k_path).empty());
    EXPECT_TRUE(events_seen().empty());
}

TEST_F(TextChatFixture, OnlyTheCallingWindowReceivesTheStream) {
    for (const char* label : {"input", platform::k_main_window}) platform.windows().create(platform::window_options(label));
    // The test thread takes the part of the main thread. Work queued for that thread then runs in
    // run_pending() below, and the windows' scripts can be read after it.
    platform.main_thread().adopt_current_thread();
    ASSERT_EQ(run("stream_chat", ask("two windows"), "input"), "");
    platform.main_thread().run_pending();

    // Lists the chat events found in a window's scripts, in script order. The event JSON sits
    // inside a script as an escaped string, so the search text has a backslash before each quote.
    // The closing quote is left out, which works because neither name is the beginning of the
    // other.
    auto delivered = [&](const char* label) {
        std::vector<std::string> names;
        const auto window = platform.windows().window(label);
        for (const auto& script : window->scripts)
            for (const char* name : {"text-chat-chunk", "text-chat-end"})
                if (script.find(std::string("\\\"event\\\":\\\"") + name) != std::string::npos) names.push_back(name);
        return names;
    };
    // "two windows" is echoed as "Echo: ", "two " and "windows", which makes three chunks before
    // the end event.
    EXPECT_EQ(delivered("input"),
              (std::vector<std::string>{"text-chat-chunk", "text-chat-chunk", "text-chat-chunk", "text-chat-end"}));
    EXPECT_TRUE(delivered(platform::k_main_window).empty());
    for (const auto& e : events_seen()) EXPECT_EQ(e.target, "input") << e.name;
}

// The text stream has no idle limit that fires within 1.5 seconds: the call is still waiting then,
// and it returns with an error once the connection is closed.
TEST_F(TextChatFixture, AStalledBodyIsWaitedForUntilTheConnectionGoes) {
    server->script("POST", k_path, test_services::Reply{.stall = true});
    // The call blocks, so it needs a thread of its own; launch::async rules out deferred running,
    // for which wait_for would not report a timeout.
    auto answer = std::async(std::launch::async, [&] { return run("stream_chat", ask("q")); });
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    // Has to come before get(), which would otherwise wait on the stalled reply. The server
    // pointer is empty from here on and must not be used again in this test.
    server.reset();  // the connection closes
    EXPECT_NE(answer.get(), "");
    EXPECT_TRUE(ends().empty());
}

}  // namespace
}  // namespace vorn::chat
