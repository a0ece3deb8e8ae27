/*
 * Converts conversation records to JSON for the pages and checks the JSON of a message that is to
 * be stored. Writing cannot reject a record's fields, while reading goes member by member through
 * small helpers that throw a JsonReadError naming the key. Nothing is coerced on the way in: a
 * value of the wrong type is refused.
 */
#include "conversations/conversation_records.hpp"

#include "support/strict_json.hpp"

#include <limits>

namespace vorn::conversations {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using support::describe_json;
using support::JsonReadError;

// Turns an empty optional into an explicit null, so the key is still written.
template <class T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// A null pointer means the key is absent; a key holding JSON null gives a pointer to that null.
// The pointer refers into `object` and is valid only as long as it is.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string read_text(const json& value, const char* key) {
    if (!value.is_string())
        throw JsonReadError("invalid type: " + describe_json(value) + ", expected a string at `" + key + "`");
    return value.get<std::string>();
}

// JSON integers only: 6.0 and 1.5 are both refused, as is anything beyond the
// signed 64-bit range.
std::int64_t read_integer(const json& value, const char* key) {
    const std::string where = std::string(", expected a signed 64-bit integer at `") + key + "`";
    // Tested first because nlohmann also counts unsigned values as integers, and reading a large
    // one as signed would wrap. 9223372036854775807 passes; 9223372036854775808 is refused.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonReadError("invalid value: " + describe_json(value) + where);
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) throw JsonReadError("invalid type: " + describe_json(value) + where);
    return value.get<std::int64_t>();
}

// An explicit null is not "missing" here: it reaches read_text and fails as a wrong type.
std::string required_text(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) throw JsonReadError(std::string("missing field `") + key + "`");
    return read_text(*value, key);
}

// Absent and null both give an empty optional, but any other non-string, such as 5, still throws.
std::optional<std::string> optional_text(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return read_text(*value, key);
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
ordered_json to_json(const ConversationMessage& m) {
    ordered_json out;
    out["id"] = m.id;
    out["conversationId"] = m.conversation_id;
    out["role"] = m.role;
    out["content"] = m.content;
    out["type"] = m.type;
    out["timestamp"] = m.timestamp;
    out["tokensUsed"] = or_null(m.tokens_used);
    out["audioUrl"] = or_null(m.audio_url);
    out["imageUrl"] = or_null(m.image_url);
    out["model"] = or_null(m.model);
    return out;
}

ordered_json to_json(const Conversation& c) {
    ordered_json out;
    out["id"] = c.id;
    out["title"] = c.title;
    out["type"] = c.type;
    out["createdAt"] = c.created_at;
    out["updatedAt"] = c.updated_at;
    out["totalTokens"] = c.total_tokens;
    out["noteIds"] = or_null(c.note_ids);
    out["tags"] = or_null(c.tags);
    out["pinned"] = c.pinned;
    // Started as an array so that a conversation without messages gives [] and not null.
    ordered_json messages = ordered_json::array();
    for (const auto& m : c.messages) messages.push_back(to_json(m));
    out["messages"] = std::move(messages);
    return out;
}

NewConversationMessage read_new_conversation_message(const json& value) {
    // Without this check a non-object would be reported as missing `role`, since find() on it
    // yields no member.
    if (!value.is_object())
        throw JsonReadError("invalid type: " + describe_json(value) + ", expected struct NewConversationMessage");
    NewConversationMessage m;
    // The first faulty member ends the reading, so this order decides which error is reported when
    // several are wrong.
    m.role = required_text(value, "role");
    m.content = required_text(value, "content");
    m.type = required_text(value, "type");
    const json* timestamp = member(value, "timestamp");
    if (timestamp == nullptr) throw JsonReadError("missing field `timestamp`");
    m.timestamp = read_integer(*timestamp, "timestamp");
    if (const json* tokens = member(value, "tokensUsed"); tokens != nullptr && !tokens->is_null())
        m.tokens_used = read_integer(*tokens, "tokensUsed");
    m.model = optional_text(value, "model");
    m.audio_url = optional_text(value, "audioUrl");
    m.image_url = optional_text(value, "imageUrl");
    return m;
}

}  // namespace vorn::conversations
