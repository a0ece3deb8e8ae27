#pragma once

#include "chat/chat_message.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::chat {

inline constexpr const char* k_default_chat_model = "gpt-4o-mini";
inline constexpr const char* k_text_chat_path = "/api/ai/openai/stream";

// {"messages", "model", "stream": true, "stream_options": {"include_usage": true}}.
std::string build_text_chat_body(const std::vector<ChatMessage>& messages, const std::string& model);

struct TextChatRequest {
    std::vector<ChatMessage> messages;
    std::optional<std::string> model;  // the default model when absent
    std::optional<std::string> feature;
    std::string token;
};

// Streams the answer to `window`; returns once the end event is sent, throws
// the error text otherwise. No time limit applies to any wait.
boost::asio::awaitable<void> stream_chat(App& app, std::string window, const TextChatRequest& request);

}  // namespace vorn::chat
