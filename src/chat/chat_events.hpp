#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::chat {

inline constexpr const char* k_text_chat_chunk = "text-chat-chunk";
inline constexpr const char* k_text_chat_end = "text-chat-end";

// Both go to the calling window only, never to the other windows. A failed
// emission is ignored: the stream goes on.
void emit_text_chat_chunk(App& app, const std::string& window, const std::string& text);

// {"finishReason", "model", "success": true, "usage"}, absent values null.
void emit_text_chat_end(App& app, const std::string& window, const std::optional<std::string>& model,
                        const std::optional<nlohmann::json>& usage, const std::optional<std::string>& finish_reason);

// The end event with a payload its caller built (Claude chat has its own).
void emit_text_chat_end_payload(App& app, const std::string& window, const nlohmann::ordered_json& payload);

nlohmann::ordered_json text_chat_end_payload(const std::optional<std::string>& model,
                                             const std::optional<nlohmann::json>& usage,
                                             const std::optional<std::string>& finish_reason);

}  // namespace vorn::chat
