/*
 * Sends a chat request for an accepted model and relays the streamed answer to one window.
 * stream_claude_chat refuses other models before building anything, opens the reply, then feeds
 * body blocks to a parser that passes text on at once and keeps the latest usage. The end event
 * goes out after the loop with that usage. A bad status or a failed body throws first, so no end
 * event follows it.
 */
#include "chat/claude_chat.hpp"

#include "account/backend.hpp"
#include "core/app.hpp"
#include "chat/chat_events.hpp"
#include "chat/chat_request.hpp"
#include "chat/streamed_reply.hpp"
#include "core/command_error.hpp"
#include "support/strict_json.hpp"

#include <array>
#include <limits>

namespace vorn::chat {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 2> k_accepted_models{"claude-sonnet-5", "claude-haiku-4-5-20251001"};
constexpr int k_max_completion_tokens = 1000;

std::optional<std::int64_t> fitting_count(const json& usage, const char* key) {
    auto it = usage.find(key);
    if (it == usage.end()) return std::nullopt;
    // Tested before is_number_integer, which is true for unsigned values too and would let a count
    // above the int64 maximum through. 9223372036854775808 is one too large and counts as absent.
    if (it->is_number_unsigned()) {
        const auto n = it->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;  // fractions (42.0 too), strings, null
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both addends have the same sign, so the sign of b tells which end
    // was passed: max + 1 gives max, min + -1 gives min.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

bool is_accepted_claude_model(std::string_view model) {
    for (auto accepted : k_accepted_models)
        if (model == accepted) return true;
    return false;
}

std::string build_claude_chat_body(const std::vector<ChatMessage>& messages, const std::string& model) {
    const json body{{"max_completion_tokens", k_max_completion_tokens},
                    {"messages", chat_messages_json(messages)},
                    {"model", model},
                    {"stream", true}};
    return compact_json(body);
}

ClaudeUsage read_claude_usage(const json& usage) {
    // A usage that is not an object gives a default ClaudeUsage. on_block stores that as well, so
    // the end payload then carries an object and not null.
    if (!usage.is_object()) return {};
    ClaudeUsage u;
    u.input_tokens = fitting_count(usage, "input_tokens").value_or(0);
    u.output_tokens = fitting_count(usage, "output_tokens").value_or(0);
    // A total that was sent wins even if it differs from the sum. Input 12 and output 30 without a
    // total give 42; with a total of 50 they give 50.
    u.total_tokens = fitting_count(usage, "total_tokens").value_or(saturating_add(u.input_tokens, u.output_tokens));
    return u;
}

nlohmann::ordered_json claude_chat_end_payload(const std::string& model, const std::optional<ClaudeUsage>& usage) {
    nlohmann::ordered_json payload;
    payload["model"] = model;
    payload["provider"] = "anthropic";
    payload["success"] = true;
    if (usage) {
        payload["usage"] = {{"input_tokens", usage->input_tokens},
                            {"output_tokens", usage->output_tokens},
                            {"total_tokens", usage->total_tokens}};
    } else {
        payload["usage"] = nullptr;
    }
    return payload;
}

bool ClaudeStreamParser::on_block(std::string_view bytes, const Emit& emit) {
    m_lines.append(bytes);
    while (auto line = m_lines.next_line()) {
        auto data = event_data(*line);
        if (!data) continue;
        if (*data == "[DONE]") return true;
        auto event = support::parse_json_or_discarded(*data);
        if (event.is_discarded() || !event.is_object()) continue;
        auto type = event.find("type");
        if (type == event.end() || !type->is_string()) continue;
        if (*type == "text_delta") {
            if (auto text = event.find("text"); text != event.end() && text->is_string())
                emit(text->get_ref<const std::string&>());
        } else if (*type == "usage") {
            // A later usage event replaces the earlier one whole; counts are not added up across
            // events.
            if (auto usage = event.find("usage"); usage != event.end()) m_usage = read_claude_usage(*usage);
        }
    }
    return false;
}

// The window is held by value in the coroutine, but request is a reference read again after the
// last wait, so the caller must keep it alive until the coroutine ends.
boost::asio::awaitable<void> stream_claude_chat(App& app, std::string window, const ClaudeChatRequest& request) {
    if (!is_accepted_claude_model(request.model)) throw CommandError(k_claude_rejected);
    auto http_request = chat_request(k_claude_chat_path, request.token, usage_feature(request.feature),
                                     build_claude_chat_body(request.messages, request.model));
    auto reply = co_await StreamedReply::open(app.runtime(), std::move(http_request));
    if (reply->status() < 200 || reply->status() > 299) {
        const support::http::Response whole = co_await reply->read_whole();
        throw CommandError(account::build_api_error(whole));
    }

    ClaudeStreamParser parser;
    const ClaudeStreamParser::Emit emit = [&](const std::string& text) { emit_text_chat_chunk(app, window, text); };
    for (;;) {
        // Called without a limit, and the item is used with no empty check, so this relies on
        // next() then giving an item each time.
        auto item = co_await reply->next();
        if (item->kind == BodyItem::Kind::failure) throw CommandError(item->error);
        // The end is tested before bytes is parsed. The body's end and [DONE] both count as
        // success and lead to the end event.
        if (item->kind == BodyItem::Kind::end || parser.on_block(item->bytes, emit)) break;
    }
    emit_text_chat_end_payload(app, window, claude_chat_end_payload(request.model, parser.usage()));
}

}  // namespace vorn::chat
