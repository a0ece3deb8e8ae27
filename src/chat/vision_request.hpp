#pragma once

#include "chat/chat_message.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::chat {

// The vision endpoint's body, keys in alphabetical order: "detail" "auto"
// with a message list and "low" without; "maxTokens" clamped to 100-3000, or
// 800 without a list and 3000 with one; "messages" and "capturedAt" only with
// a list. A list must hold 1 to 40 messages, end with a "user" message and
// hold at most 20,000 characters in all, else CommandError "Invalid Vision
// conversation".
nlohmann::json build_vision_request_body(const std::string& prompt, const std::string& image_data,
                                         std::optional<std::uint32_t> max_tokens,
                                         const std::optional<std::vector<ChatMessage>>& messages,
                                         std::optional<std::uint64_t> captured_at);

}  // namespace vorn::chat
