#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorn::chat {

// One message of a chat conversation. The role ("system", "user",
// "assistant") is passed on as the page sent it.
struct ChatMessage {
    std::string role;
    std::string content;

    bool operator==(const ChatMessage&) const = default;
};

// An object {"role", "content"} (both strings, other members ignored) or an
// array of exactly two strings, role then content. Anything else throws
// JsonReadError naming "struct ChatMessage". A key given twice never reaches
// this reader: the bridge parses every message strictly.
ChatMessage read_chat_message(const nlohmann::json& value);

// A JSON array of messages, read in order.
std::vector<ChatMessage> read_chat_messages(const nlohmann::json& value);

// [{"content", "role"}, ...] in the list's order, as request bodies carry it.
nlohmann::json chat_messages_json(const std::vector<ChatMessage>& messages);

}  // namespace vorn::chat
