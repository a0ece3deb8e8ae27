/*
 * Converts chat messages from and to JSON. Reading throws at the first bad item, so a list comes
 * back whole or not at all. Writing gives objects whichever of the two accepted forms was read.
 */
#include "chat/chat_message.hpp"

#include "support/strict_json.hpp"

namespace vorn::chat {
namespace {

using nlohmann::json;
using support::describe_json;
using support::JsonReadError;

constexpr const char* k_type = "struct ChatMessage";

std::string read_text(const json& v, std::string_view key) {
    if (!v.is_string())
        throw JsonReadError("invalid type: " + describe_json(v) + ", expected a string at `" + std::string(key) + "`");
    return v.get<std::string>();
}

std::string read_member(const json& object, std::string_view key) {
    auto it = object.find(key);
    // A member present as null is not missing: it gets past this test and fails in read_text as a
    // wrong type.
    if (it == object.end()) throw JsonReadError("missing field `" + std::string(key) + "`");
    return read_text(*it, key);
}

}  // namespace

ChatMessage read_chat_message(const json& value) {
    // Braced initialisers run left to right, so when both members are bad the error names role.
    if (value.is_object()) return ChatMessage{read_member(value, "role"), read_member(value, "content")};
    if (value.is_array()) {
        // Checked before indexing, since operator[] on a const JSON array does no bounds check.
        if (value.size() != 2)
            throw JsonReadError("invalid length " + std::to_string(value.size()) + ", expected " + k_type +
                                " with 2 elements");
        return ChatMessage{read_text(value[0], "role"), read_text(value[1], "content")};
    }
    throw JsonReadError("invalid type: " + describe_json(value) + ", expected " + k_type);
}

std::vector<ChatMessage> read_chat_messages(const json& value) {
    if (!value.is_array()) throw JsonReadError("invalid type: " + describe_json(value) + ", expected a sequence");
    std::vector<ChatMessage> messages;
    messages.reserve(value.size());
    for (const auto& item : value) messages.push_back(read_chat_message(item));
    return messages;
}

json chat_messages_json(const std::vector<ChatMessage>& messages) {
    // Starting from an array makes an empty list come out as [], where a default json would be
    // null.
    json list = json::array();
    for (const auto& m : messages) list.push_back({{"content", m.content}, {"role", m.role}});
    return list;
}

}  // namespace vorn::chat
