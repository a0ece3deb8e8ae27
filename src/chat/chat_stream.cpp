/*
 * Reads a chat-completions reply block by block and relays its text to a window. read_chat_stream
 * checks the status, then waits for body items and hands each data block to a single parser, which
 * has to last for the whole reply because it keeps the line buffer, finish reason and usage
 * between blocks. Text leaves at once through the emit callback, while the reason and usage wait
 * for the end event.
 */
#include "chat/chat_stream.hpp"

#include "account/backend.hpp"
#include "chat/chat_events.hpp"
#include "chat/streamed_reply.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/strict_json.hpp"

#include <charconv>

namespace vorn::chat {
namespace {

auto log() { return support::logger("vorn::chat"); }

long long elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::optional<std::size_t> array_index(std::string_view token) {
    // As in a JSON pointer: digits, without a leading zero.
    if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
    // from_chars stops at the first character it cannot use, so the end is compared as well: "12a"
    // reads 12 but is refused. A number too large for size_t sets ec.
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return index;
}

}  // namespace

// Walks down by pointer and copies nothing, so the result is valid only while value lives
// unchanged. The container decides how a token is read: "0" is a member name in an object and a
// position in an array. An empty path gives value itself.
const nlohmann::json* value_at(const nlohmann::json& value, std::initializer_list<std::string_view> path) {
    const nlohmann::json* at = &value;
    for (auto token : path) {
        if (at->is_object()) {
            auto it = at->find(token);
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            auto index = array_index(token);
            if (!index || *index >= at->size()) return nullptr;
            at = &(*at)[*index];
        } else {
            return nullptr;
        }
    }
    return at;
}

bool ChatStreamParser::on_block(std::string_view bytes, const Emit& emit) {
    m_lines.append(bytes);
    while (auto line = m_lines.next_line()) {
        auto data = event_data(*line);
        if (!data) continue;
        if (*data == "[DONE]") return true;
        auto chunk = support::parse_json_or_discarded(*data);
        // A line that is not valid JSON is skipped and does not fail the reply.
        if (chunk.is_discarded()) continue;
        on_chunk(chunk, emit);
    }
    return false;
}

void ChatStreamParser::on_chunk(const nlohmann::json& chunk, const Emit& emit) {
    if (auto* content = value_at(chunk, {"choices", "0", "delta", "content"}); content && content->is_string())
        emit(content->get_ref<const std::string&>());
    // A later string replaces an earlier one, but a null leaves the stored reason alone, so chunks
    // that follow with null cannot erase it. Usage below works the same way.
    if (auto* reason = value_at(chunk, {"choices", "0", "finish_reason"}); reason && reason->is_string())
        m_finish_reason = reason->get<std::string>();
    if (chunk.is_object())
        if (auto it = chunk.find("usage"); it != chunk.end() && !it->is_null()) m_usage = *it;
}

boost::asio::awaitable<void> read_chat_stream(App& app, StreamedReply& reply, std::optional<std::string> model,
                                              std::string window, StreamTimeout timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (reply.status() < 200 || reply.status() > 299) {
        const support::http::Response whole = co_await reply.read_whole();
        throw CommandError(account::build_api_error(whole));
    }

    ChatStreamParser parser;
    const ChatStreamParser::Emit emit = [&](const std::string& text) { emit_text_chat_chunk(app, window, text); };
    // Reads the parser when called, not here, so the end event carries what the whole stream gave.
    auto end = [&] { emit_text_chat_end(app, window, model, parser.usage(), parser.finish_reason()); };
    bool received_any = false;
    for (;;) {
        // Asked again before each wait, since the limit may change once something has arrived.
        const auto limit = timeout.next_wait(received_any);
        auto item = co_await reply.next(limit);
        // No item means the wait ran out. The limit is dereferenced here, so this counts on next()
        // giving no item only when a limit was set.
        if (!item) {
            const auto seconds = whole_seconds(*limit);
            log()->warn("[stream] no data for {}s, received_any={}", seconds, received_any);
            throw CommandError("Response timed out: no data received for " + std::to_string(seconds) + "s");
        }
        if (item->kind == BodyItem::Kind::end) {
            log()->info("[stream] ended without [DONE] after {}ms", elapsed_ms(start));
            end();
            co_return;
        }
        if (!received_any) {
            received_any = true;
            log()->info("[stream] first chunk after {}ms", elapsed_ms(start));
        }
        if (item->kind == BodyItem::Kind::failure) {
            if (item->timed_out) {
                log()->warn("[stream] response body timed out");
                throw CommandError("Response timed out while receiving data");
            }
            throw CommandError(item->error);
        }
        if (parser.on_block(item->bytes, emit)) {
            log()->info("[stream] ended with [DONE] after {}ms", elapsed_ms(start));
            end();
            co_return;
        }
    }
}

}  // namespace vorn::chat
