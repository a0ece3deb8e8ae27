#include "chat/vision_request.hpp"

#include <gtest/gtest.h>

namespace vorn::chat {
namespace {

TEST(VisionRequestBody, DetailAndTokensFollowTheMessageList) {
    const std::vector<ChatMessage> one{{"user", "what is this"}};
    struct Case {
        const char* name;
        std::optional<std::uint32_t> max_tokens;
        bool with_messages;
        std::uint32_t tokens;
    };
    const std::vector<Case> cases{
        {"defaults without a list", std::nullopt, false, 800}, {"defaults with a list", std::nullopt, true, 3000},
        {"below the floor", 50, false, 100},                  {"at the floor", 100, false, 100},
        {"inside", 2999, true, 2999},                         {"above the ceiling", 5000, false, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto messages = c.with_messages ? std::optional(one) : std::nullopt;
        const auto body = build_vision_request_body("p", "data:x", c.max_tokens, messages, 42);
        EXPECT_EQ(body["maxTokens"], c.tokens);
        EXPECT_EQ(body["detail"], c.with_messages ? "auto" : "low");
        EXPECT_EQ(body.contains("messages"), c.with_messages);
        EXPECT_EQ(body.contains("capturedAt"), c.with_messages);
    }
    EXPECT_EQ(build_vision_request_body("Read", "data:image/png;base64,AA", 3000, std::nullopt, std::nullopt).dump(),
              R"({"detail":"low","imageData":"data:image/png;base64,AA","maxTokens":3000,"prompt":"Read","temperature":0.3})");
}

TEST(VisionRequestBody, RefusesConversationsOutsideTheirLimits) {
    auto refused = [](const std::vector<ChatMessage>& messages) {
        try {
            build_vision_request_body("p", "i", std::nullopt, messages, std::nullopt);
        } catch (const std::exception& e) {
            return std::string(e.what()) == "Invalid Vision conversation";
        }
        return false;
    };
    EXPECT_TRUE(refused({}));
    EXPECT_TRUE(refused({{"user", "a"}, {"assistant", "b"}}));
    EXPECT_TRUE(refused(std::vector<ChatMessage>(41, {"user", "a"})));
    EXPECT_FALSE(refused(std::vector<ChatMessage>(40, {"user", "a"})));
    std::string long_text;
    for (int i = 0; i < 20000; ++i) long_text += "\xF0\x9D\x84\x9E";  // one character each, outside the BMP
    EXPECT_FALSE(refused({{"user", long_text}}));
    EXPECT_TRUE(refused({{"user", long_text + "a"}}));
}

}  // namespace
}  // namespace vorn::chat
