#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::conversations {

// One stored message, as conversations.db holds it.
struct ConversationMessage {
    std::string id;
    std::string conversation_id;
    std::string role;
    std::string content;
    std::string type;
    std::int64_t timestamp = 0;
    std::optional<std::int64_t> tokens_used;
    std::optional<std::string> audio_url;
    std::optional<std::string> image_url;
    std::optional<std::string> model;
};

// One conversation with its messages by ascending timestamp. noteIds and tags
// stay the stored text: the front-end parses them.
struct Conversation {
    std::string id;
    std::string title;
    std::string type;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::int64_t total_tokens = 0;
    std::optional<std::string> note_ids;
    std::optional<std::string> tags;
    bool pinned = false;
    std::vector<ConversationMessage> messages;
};

// A message a window asks to store.
struct NewConversationMessage {
    std::string role;
    std::string content;
    std::string type;
    std::int64_t timestamp = 0;
    std::optional<std::int64_t> tokens_used;
    std::optional<std::string> model;
    std::optional<std::string> audio_url;
    std::optional<std::string> image_url;
};

// The records as they cross to the pages: camelCase keys in a fixed order,
// every key written, null for what the row leaves NULL.
nlohmann::ordered_json to_json(const ConversationMessage& message);
nlohmann::ordered_json to_json(const Conversation& conversation);

// Reads a message to store: role, content and type strings and an integral
// 64-bit timestamp are required; tokensUsed, model, audioUrl and imageUrl may
// be absent or null; other keys are ignored. Throws support::JsonReadError
// naming the faulty member.
NewConversationMessage read_new_conversation_message(const nlohmann::json& value);

}  // namespace vorn::conversations
