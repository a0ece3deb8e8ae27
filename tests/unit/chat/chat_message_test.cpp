/*
 * Checks how chat messages are read from JSON and written back. A message may come as an object or
 * as a pair of role and content, and anything else must raise a JsonReadError with an exact text.
 */
#include "chat/chat_message.hpp"

#include "support/strict_json.hpp"

#include <gtest/gtest.h>

namespace vorn::chat {
namespace {

using nlohmann::json;

TEST(ChatMessageReader, TakesAnObjectOrAPairAndNamesTheTypeOtherwise) {
    struct Case {
        const char* what;
        std::string text;
        ChatMessage expected;
        // Empty means that the read must succeed; the expected message matters only then.
        std::string error;
    };
    const Case cases[] = {
        {"object", R"({"role":"user","content":"hi"})", {"user", "hi"}, ""},
        {"other members are ignored", R"({"content":"hi","role":"r","id":3})", {"r", "hi"}, ""},
        {"pair", R"(["assistant","ok"])", {"assistant", "ok"}, ""},
        {"missing content", R"({"role":"user"})", {}, "missing field `content`"},
        {"content not a string", R"({"role":"user","content":5})", {}, "invalid type: integer `5`, expected a string at `content`"},
        {"three elements", R"(["a","b","c"])", {}, "invalid length 3, expected struct ChatMessage with 2 elements"},
        {"a pair of a number", R"([1,"b"])", {}, "invalid type: integer `1`, expected a string at `role`"},
        {"a string", R"("hi")", {}, "invalid type: string \"hi\", expected struct ChatMessage"},
        {"null", "null", {}, "invalid type: null, expected struct ChatMessage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            EXPECT_EQ(read_chat_message(json::parse(c.text)), c.expected);
            // Reached only when nothing was thrown, so a case that expects an error fails here if
            // the read succeeds.
            EXPECT_EQ(c.error, "");
        } catch (const support::JsonReadError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(ChatMessageReader, AListKeepsItsOrderAndIsWrittenWithSortedKeys) {
    const auto messages = read_chat_messages(json::parse(R"([["system","s"],{"role":"user","content":"u"}])"));
    EXPECT_EQ(messages, (std::vector<ChatMessage>{{"system", "s"}, {"user", "u"}}));
    // The keys come out sorted, content before role, although a pair is read with the role first.
    EXPECT_EQ(chat_messages_json(messages).dump(), R"([{"content":"s","role":"system"},{"content":"u","role":"user"}])");
}

}  // namespace
}  // namespace vorn::chat
