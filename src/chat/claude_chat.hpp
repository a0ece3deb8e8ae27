#pragma once

#include "chat/chat_message.hpp"
#include "chat/line_buffer.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::chat {

inline constexpr const char* k_claude_chat_path = "/api/ai/claude/stream";
inline constexpr const char* k_claude_rejected = "CLAUDE_REQUEST_REJECTED";

// "claude-sonnet-5" and "claude-haiku-4-5-20251001", compared exactly.
bool is_accepted_claude_model(std::string_view model);

// {"max_completion_tokens": 1000, "messages", "model", "stream": true}.
std::string build_claude_chat_body(const std::vector<ChatMessage>& messages, const std::string& model);

struct ClaudeUsage {
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    std::int64_t total_tokens = 0;

    bool operator==(const ClaudeUsage&) const = default;
};

// The counts of a "usage" member: integers that fit a signed 64-bit value,
// else 0; a missing or unfit total is the (saturating) sum of the other two.
ClaudeUsage read_claude_usage(const nlohmann::json& usage);

// {"model", "provider": "anthropic", "success": true, "usage"}.
nlohmann::ordered_json claude_chat_end_payload(const std::string& model, const std::optional<ClaudeUsage>& usage);

// The backend's own stream of Claude answers: "data: " lines with objects of
// type "text_delta" {"text"} and "usage" {"usage"}, ended by "[DONE]".
class ClaudeStreamParser {
public:
    using Emit = std::function<void(const std::string& text)>;

    // True once "[DONE]" was read: the rest is not read.
    bool on_block(std::string_view bytes, const Emit& emit);
    const std::optional<ClaudeUsage>& usage() const { return m_usage; }

private:
    LineBuffer m_lines;
    std::optional<ClaudeUsage> m_usage;
};

struct ClaudeChatRequest {
    std::vector<ChatMessage> messages;
    std::string model;
    std::optional<std::string> feature;
    std::string token;
};

// Refuses any other model with "CLAUDE_REQUEST_REJECTED" before anything is
// sent; otherwise streams the answer to `window` like text chat.
boost::asio::awaitable<void> stream_claude_chat(App& app, std::string window, const ClaudeChatRequest& request);

}  // namespace vorn::chat
