/*
 * Checks the function that builds the vision request body, without a server or a fixture. Whether
 * a message list is given decides the detail, the default token limit and the capture time, and a
 * given list must also pass the conversation rules. Bodies are compared as compact JSON text or
 * key by key, and a broken rule shows up as a CommandError with one fixed text.
 */
#include "chat/vision_request.hpp"

#include "chat/chat_request.hpp"
#include "core/command_error.hpp"

#include <gtest/gtest.h>

namespace vorn::chat {
namespace {

using Messages = std::vector<ChatMessage>;

// Makes n messages that pass the role rule: all from the assistant except the last, which is from
// the user. Tests then break one rule at a time by changing a copy. With n = 0 the list stays
// empty, and the check keeps back() from being called on it.
Messages repeated(std::size_t n, const std::string& content = "x") {
    Messages list(n, ChatMessage{"assistant", content});
    if (!list.empty()) list.back().role = "user";
    return list;
}

TEST(VisionRequestBody, DetailTokensAndCaptureTimeFollowTheMessageList) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> max_tokens;
        std::optional<Messages> messages;
        std::optional<std::uint64_t> captured_at;
        std::string body;
    };
    const Messages one{{"system", "be brief"}, {"user", "what is this?"}};
    // A given token limit replaces the default in both modes, as 1200 does in the last case. A
    // capture time needs a list to be sent, and a list without a capture time leaves the key out
    // instead of writing null.
    const Case cases[] = {
        {"alone: low detail, 800 tokens, no capture time even when given", std::nullopt, std::nullopt, 1700000000123,
         R"({"detail":"low","imageData":"data:image/jpeg;base64,AAAA","maxTokens":800,"prompt":"look",)"
         R"("temperature":0.3})"},
        {"a conversation: auto detail, 3000 tokens, the capture time", std::nullopt, one, 1700000000123,
         R"({"capturedAt":1700000000123,"detail":"auto","imageData":"data:image/jpeg;base64,AAAA","maxTokens":3000,)"
         R"("messages":[{"content":"be brief","role":"system"},{"content":"what is this?","role":"user"}],)"
         R"("prompt":"look","temperature":0.3})"},
        {"a conversation without a capture time", 1200, one, std::nullopt,
         R"({"detail":"auto","imageData":"data:image/jpeg;base64,AAAA","maxTokens":1200,)"
         R"("messages":[{"content":"be brief","role":"system"},{"content":"what is this?","role":"user"}],)"
         R"("prompt":"look","temperature":0.3})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(compact_json(build_vision_request_body("look", "data:image/jpeg;base64,AAAA", c.max_tokens,
                                                         c.messages, c.captured_at)),
                  c.body);
    }
}

// Values out of range are moved to the nearest bound and not refused: 0 becomes 100 and 5000
// becomes 3000. The largest 32-bit value guards against a conversion to a signed type, which could
// turn it negative and give 100. Both modes must agree.
TEST(VisionRequestBody, AGivenTokenLimitIsClampedTo100Through3000) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 100}, {50, 100}, {100, 100}, {2999, 2999}, {3000, 3000}, {5000, 3000}, {UINT32_MAX, 3000}};
    for (auto [given, sent] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(build_vision_request_body("p", "i", given, std::nullopt, std::nullopt)["maxTokens"], sent);
        EXPECT_EQ(build_vision_request_body("p", "i", given, repeated(1), std::nullopt)["maxTokens"], sent);
    }
}

TEST(VisionRequestBody, RefusesAConversationThatBreaksARule) {
    // "😀" is one scalar value in four bytes (two UTF-16 units): it counts once.
    const std::string astral = "\xF0\x9F\x98\x80";
    // The result has 20,000 characters but 80,000 bytes and 40,000 UTF-16 units, so it passes the
    // limit under one way of counting only.
    std::string astral_20000;
    for (int i = 0; i < 20'000; ++i) astral_20000 += astral;
    // The limit applies to the contents of all messages together: 2 times 10,000 is exactly 20,000
    // and passes, and one more letter in the first message makes 20,001.
    Messages exactly = repeated(2, std::string(10'000, 'a'));
    Messages one_over = exactly;
    one_over[0].content += "b";
    Messages last_assistant = repeated(2);
    last_assistant.back().role = "assistant";
    Messages last_user_in_capitals = repeated(2);
    // The role is compared with its case, so "User" does not count as the user.
    last_user_in_capitals.back().role = "User";
    // Only the last role matters. An unknown role and an empty one are accepted in earlier places.
    Messages any_other_roles{{"tool", "a"}, {"", "b"}, {"user", "c"}};

    struct Case {
        const char* what;
        Messages messages;
        bool accepted;
    };
    const Case cases[] = {
        {"one message", repeated(1), true},
        {"40 messages", repeated(40), true},
        {"the other roles are not checked", any_other_roles, true},
        {"exactly 20,000 characters", exactly, true},
        {"20,000 astral characters", {{"user", astral_20000}}, true},
        {"an empty list", {}, false},
        {"41 messages", repeated(41), false},
        {"the last from the assistant", last_assistant, false},
        {"the last from \"User\"", last_user_in_capitals, false},
        {"20,001 characters", one_over, false},
        {"20,000 astral characters and one more", {{"assistant", "a"}, {"user", astral_20000}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outcomes run through the same block. Returning when a refusal was expected fails
        // the first check, and throwing when acceptance was expected fails the one in the handler.
        // Another exception type is not caught here and fails the test.
        try {
            const auto body = build_vision_request_body("p", "i", std::nullopt, c.messages, 5);
            EXPECT_TRUE(c.accepted);
            EXPECT_EQ(body["messages"].size(), c.messages.size());
        } catch (const CommandError& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_STREQ(e.what(), "Invalid Vision conversation");
        }
    }
}

TEST(VisionRequestBody, TheDocumentTranscriptionBodyHasLowDetailAnd3000Tokens) {
    // 3000 is the upper bound and passes unchanged, where the default without a list would be 800.
    // The image text is copied as it is, with no check that it is a data URL.
    const auto body = build_vision_request_body("Transcribe", "not a data url", 3000, std::nullopt, std::nullopt);
    EXPECT_EQ(body["detail"], "low");
    EXPECT_EQ(body["maxTokens"], 3000);
    EXPECT_EQ(body["imageData"], "not a data url");
    EXPECT_FALSE(body.contains("messages"));
    EXPECT_FALSE(body.contains("capturedAt"));
}

}  // namespace
}  // namespace vorn::chat
