#include "chat/vision_request.hpp"

#include "support/errors.hpp"

#include <algorithm>

namespace vorn::chat {
namespace {

constexpr std::size_t k_max_messages = 40;
constexpr std::size_t k_max_conversation_chars = 20000;

// Unicode scalar values of valid UTF-8: every byte that does not continue a character.
std::size_t scalar_count(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool valid_conversation(const std::vector<ChatMessage>& messages) {
    if (messages.empty() || messages.size() > k_max_messages) return false;
    if (messages.back().role != "user") return false;
    std::size_t chars = 0;
    for (const auto& m : messages) chars += scalar_count(m.content);
    return chars <= k_max_conversation_chars;
}

}  // namespace

nlohmann::json build_vision_request_body(const std::string& prompt, const std::string& image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at) {
    if (messages && !valid_conversation(*messages)) throw CommandError("Invalid Vision conversation");
    const std::uint32_t tokens = max_tokens ? std::clamp<std::uint32_t>(*max_tokens, 100, 3000) : (messages ? 3000 : 800);
    // nlohmann's object keeps its keys sorted, which is the order the body needs.
    nlohmann::json body = nlohmann::json::object();
    body["detail"] = messages ? "auto" : "low";
    body["imageData"] = image_data;
    body["maxTokens"] = tokens;
    body["prompt"] = prompt;
    body["temperature"] = 0.3;
    if (messages) {
        body["messages"] = chat_messages_json(*messages);
        if (captured_at) body["capturedAt"] = *captured_at;
    }
    return body;
}

}  // namespace vorn::chat
