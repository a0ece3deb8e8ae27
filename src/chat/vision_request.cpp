/*
 * Checks the optional conversation and builds the JSON body of a vision request. Whether a
 * conversation is present also decides the detail level, the default token count and which extra
 * members are sent.
 */
#include "chat/vision_request.hpp"

#include "core/command_error.hpp"

#include <unicode/utf8.h>

#include <algorithm>

namespace vorn::chat {
namespace {

constexpr std::uint32_t k_min_tokens = 100;
constexpr std::uint32_t k_max_tokens = 3000;
constexpr std::uint32_t k_default_tokens_alone = 800;
constexpr std::uint32_t k_default_tokens_conversation = 3000;
constexpr double k_temperature = 0.3;

// Unicode scalar values of a UTF-8 text: a character outside the BMP counts
// once, not as two UTF-16 units.
std::size_t scalar_count(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t count = 0;
    // The macro moves `i` past one whole character, so "aé", three bytes long, counts 2.
    for (std::int32_t i = 0; i < length; ++count) U8_FWD_1(bytes, i, length);
    return count;
}

bool acceptable_conversation(const std::vector<ChatMessage>& messages) {
    if (messages.empty() || messages.size() > k_vision_max_messages) return false;
    // The conversation has to end with the user's turn.
    if (messages.back().role != "user") return false;
    std::size_t total = 0;
    for (const auto& m : messages) {
        total += scalar_count(m.content);
        // Checked after each message, so counting stops at the first excess; a total equal to the
        // limit passes.
        if (total > k_vision_max_content_chars) return false;
    }
    return true;
}

}  // namespace

nlohmann::json build_vision_request_body(const std::string& prompt, const std::string& image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at) {
    if (messages && !acceptable_conversation(*messages)) throw CommandError(k_invalid_vision_conversation);

    // Only a caller's number is clamped: 50 becomes 100 and 5000 becomes 3000. Without one, the
    // default is 3000 with a conversation and 800 without.
    const std::uint32_t tokens =
        max_tokens ? std::clamp(*max_tokens, k_min_tokens, k_max_tokens)
                   : (messages ? k_default_tokens_conversation : k_default_tokens_alone);
    // nlohmann's default object keeps its keys sorted, as the body wants them.
    nlohmann::json body{{"detail", messages ? "auto" : "low"},
                        {"imageData", image_data},
                        {"maxTokens", tokens},
                        {"prompt", prompt},
                        {"temperature", k_temperature}};
    if (messages) {
        body["messages"] = chat_messages_json(*messages);
        // A capture time given without a conversation is left out of the body.
        if (captured_at) body["capturedAt"] = *captured_at;
    }
    return body;
}

}  // namespace vorn::chat
