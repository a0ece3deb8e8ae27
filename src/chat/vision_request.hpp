#pragma once

#include "chat/chat_message.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::chat {

inline constexpr const char* k_invalid_vision_conversation = "Invalid Vision conversation";

// A message list the vision endpoint takes: 1 to 40 messages, the last one
// from "user", all contents together at most this many Unicode scalar values.
inline constexpr std::size_t k_vision_max_messages = 40;
inline constexpr std::size_t k_vision_max_content_chars = 20'000;

// The body of one vision request, keys in ascending order:
// {"capturedAt"?, "detail", "imageData", "maxTokens", "messages"?, "prompt",
//  "temperature": 0.3}. With a message list the detail is "auto" and the
// capture time goes along; without one the detail is "low" and no capture time
// is sent. A given token limit is clamped to 100-3000; without one it is 800
// alone and 3000 with a conversation. The prompt and the image go unchanged.
// Throws CommandError("Invalid Vision conversation") for a list that breaks a
// rule above; without a list it cannot fail.
nlohmann::json build_vision_request_body(const std::string& prompt, const std::string& image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at);

}  // namespace vorn::chat
