/*
 * Builds the end-event payload of a chat reply and sends chunk and end events to one window. Each
 * send goes through one helper that logs a std::exception at debug level and then returns
 * normally, so the streaming caller carries on.
 */
#include "chat/chat_events.hpp"

#include "core/app.hpp"
#include "support/log.hpp"

namespace vorn::chat {
namespace {

void emit_ignoring_failure(App& app, const std::string& window, const char* name, const nlohmann::ordered_json& payload) {
    try {
        app.emit_to(window, name, payload);
    } catch (const std::exception& e) {
        support::logger("vorn::chat")->debug("[stream] {} not sent: {}", name, e.what());
    }
}

// An absent text becomes JSON null, while an empty string stays an empty string.
nlohmann::ordered_json or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

void emit_text_chat_chunk(App& app, const std::string& window, const std::string& text) {
    // The text is the whole payload: a bare JSON string, not an object.
    emit_ignoring_failure(app, window, k_text_chat_chunk, text);
}

nlohmann::ordered_json text_chat_end_payload(const std::optional<std::string>& model,
                                             const std::optional<nlohmann::json>& usage,
                                             const std::optional<std::string>& finish_reason) {
    // A generic map: keys in ascending order.
    nlohmann::ordered_json payload;
    // ordered_json keeps insertion order, so the sequence of these assignments is the key order.
    payload["finishReason"] = or_null(finish_reason);
    payload["model"] = or_null(model);
    payload["success"] = true;
    // Converted from the sorted json type, so the members inside come out in ascending order too.
    payload["usage"] = usage ? nlohmann::ordered_json(*usage) : nlohmann::ordered_json();
    return payload;
}

void emit_text_chat_end(App& app, const std::string& window, const std::optional<std::string>& model,
                        const std::optional<nlohmann::json>& usage, const std::optional<std::string>& finish_reason) {
    emit_ignoring_failure(app, window, k_text_chat_end, text_chat_end_payload(model, usage, finish_reason));
}

void emit_text_chat_end_payload(App& app, const std::string& window, const nlohmann::ordered_json& payload) {
    emit_ignoring_failure(app, window, k_text_chat_end, payload);
}

}  // namespace vorn::chat
