/*
 * Pins down both directions of the conversation JSON: reading a new message from a parsed value,
 * and writing a stored conversation back out. The reader cases start from one complete message and
 * alter a single key, so an error text can be traced to that key. Faults arrive as exceptions
 * whose full text is compared, including the key name and the expected type. The writer is checked
 * on dumped text, which makes key order part of the contract as well as the values.
 */
#include "conversations/conversation_records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vorn::conversations {
namespace {

using nlohmann::json;

json full_message() {
    return {{"role", "user"},          {"content", "hello"},        {"type", "text"},
            {"timestamp", 1700000000000}, {"tokensUsed", 12},        {"model", "gpt"},
            {"audioUrl", "a.wav"},     {"imageUrl", "i.png"}};
}

// Erases from a fresh copy, so each case has exactly one missing key and the order in which the
// reader checks keys cannot affect the expected error.
json without(const char* key) {
    json m = full_message();
    m.erase(key);
    return m;
}

// Replaces the value of a known key or adds an unknown one. The second use gives the case where
// `conversationId` is present and has to be ignored.
json with(const char* key, json value) {
    json m = full_message();
    m[key] = std::move(value);
    return m;
}

TEST(NewConversationMessageReader, ReadsRequiredAndOptionalKeysOrNamesTheFault) {
    struct Case {
        const char* name;
        json value;
        std::string error;  // empty: read
    };
    // The number cases depend on how the JSON value is held, not on its size alone. 6.0 is whole
    // but held as floating point, so it is an invalid type. 18446744073709551615 is held as an
    // unsigned integer, so it has the right type but lies above the signed maximum
    // 9223372036854775807 and is an invalid value.
    const Case cases[] = {
        {"every key", full_message(), ""},
        {"optionals absent",
         {{"role", "user"}, {"content", "hello"}, {"type", "text"}, {"timestamp", 1700000000000}}, ""},
        {"optionals null",
         {{"role", "user"}, {"content", "hello"}, {"type", "text"}, {"timestamp", 1700000000000},
          {"tokensUsed", nullptr}, {"model", nullptr}, {"audioUrl", nullptr}, {"imageUrl", nullptr}},
         ""},
        {"another key is ignored", with("conversationId", 7), ""},
        {"negative timestamp", with("timestamp", -5), ""},
        {"no role", without("role"), "missing field `role`"},
        {"no content", without("content"), "missing field `content`"},
        {"no type", without("type"), "missing field `type`"},
        {"no timestamp", without("timestamp"), "missing field `timestamp`"},
        {"null role", with("role", nullptr), "invalid type: null, expected a string at `role`"},
        {"fractional timestamp", with("timestamp", 1.5),
         "invalid type: floating point `1.5`, expected a signed 64-bit integer at `timestamp`"},
        {"integral float timestamp", with("timestamp", 6.0),
         "invalid type: floating point `6.0`, expected a signed 64-bit integer at `timestamp`"},
        {"timestamp beyond 64 bits", with("timestamp", std::numeric_limits<std::uint64_t>::max()),
         "invalid value: integer `18446744073709551615`, expected a signed 64-bit integer at `timestamp`"},
        {"string tokensUsed", with("tokensUsed", "120"),
         "invalid type: string \"120\", expected a signed 64-bit integer at `tokensUsed`"},
        {"number model", with("model", 4), "invalid type: integer `4`, expected a string at `model`"},
        {"not an object", json::array({"user", "hello"}), "invalid type: sequence, expected struct NewConversationMessage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const NewConversationMessage m = read_new_conversation_message(c.value);
            // Reached only if the read succeeded. A case that expected an error fails here,
            // because its error text is not empty.
            EXPECT_EQ(c.error, "") << "read";
            EXPECT_EQ(m.role, "user");
            EXPECT_EQ(m.content, "hello");
            EXPECT_EQ(m.type, "text");
        } catch (const std::exception& e) {
            // An unexpected exception in a case that should read also fails here, with its text
            // printed against "".
            EXPECT_EQ(e.what(), c.error);
        }
    }

    const NewConversationMessage full = read_new_conversation_message(full_message());
    EXPECT_EQ(full.timestamp, 1700000000000);
    EXPECT_EQ(full.tokens_used, 12);
    EXPECT_EQ(full.model, "gpt");
    EXPECT_EQ(full.audio_url, "a.wav");
    EXPECT_EQ(full.image_url, "i.png");
    // A null optional has to come out as no value, not as 0, since the two differ once written
    // back as JSON.
    const NewConversationMessage bare = read_new_conversation_message(with("tokensUsed", nullptr));
    EXPECT_FALSE(bare.tokens_used.has_value());
}

TEST(ConversationRecords, WriteEveryKeyInOrderWithNullForWhatIsMissing) {
    // Fields are filled by position, so reordering the struct breaks this line. `noteIds` is a
    // string that happens to contain JSON, which is why it is written with escaped quotes and not
    // as an array.
    Conversation c{"c1", "Title", "ask", 1, 2, 3, std::string(R"(["n1"])"), std::nullopt, true, {}};
    c.messages.push_back({"m1", "c1", "user", "hi", "text", 5, std::nullopt, std::nullopt, "img", std::nullopt});
    c.messages.push_back({"m2", "c1", "assistant", "yo", "text", 6, 9, "a.wav", std::nullopt, "gpt"});
    // The two messages swap which optionals are set, so each optional key is seen once as null and
    // once with a value.
    EXPECT_EQ(to_json(c).dump(),
              R"({"id":"c1","title":"Title","type":"ask","createdAt":1,"updatedAt":2,"totalTokens":3,)"
              R"("noteIds":"[\"n1\"]","tags":null,"pinned":true,"messages":[)"
              R"({"id":"m1","conversationId":"c1","role":"user","content":"hi","type":"text","timestamp":5,)"
              R"("tokensUsed":null,"audioUrl":null,"imageUrl":"img","model":null},)"
              R"({"id":"m2","conversationId":"c1","role":"assistant","content":"yo","type":"text","timestamp":6,)"
              R"("tokensUsed":9,"audioUrl":"a.wav","imageUrl":null,"model":"gpt"}]})");
    // A default conversation has to write zeros, false and an empty array. This also fails if a
    // field loses its initializer and happens to hold something else.
    EXPECT_EQ(to_json(Conversation{}).dump(),
              R"({"id":"","title":"","type":"","createdAt":0,"updatedAt":0,"totalTokens":0,)"
              R"("noteIds":null,"tags":null,"pinned":false,"messages":[]})");
}

}  // namespace
}  // namespace vorn::conversations
