/*
 * Feeds each block of the reply into a line buffer, takes the event data out of every complete
 * line, parses it as JSON and appends the text delta it finds. The text lives inside the
 * coroutine, so a throw discards what was gathered. The reply is held by reference and must
 * outlive the awaited call.
 */
#include "notes/note_summary_stream.hpp"

#include "chat/chat_stream.hpp"
#include "chat/line_buffer.hpp"
#include "chat/streamed_reply.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "support/text.hpp"

#include <nlohmann/json.hpp>

namespace vorn::notes {
namespace {

constexpr std::size_t k_error_body_chars = 500;

}  // namespace

boost::asio::awaitable<std::string> read_note_summary_stream(chat::StreamedReply& response) {
    const long status = response.status();
    if (status < 200 || status > 299) {
        const support::http::Response whole = co_await response.read_whole();
        throw CommandError(std::string(k_note_generation_failed) + support::http::status_text(status) + " " +
                           support::take_chars(support::to_valid_utf8(whole.body), k_error_body_chars));
    }

    chat::LineBuffer lines;
    std::string text;
    for (;;) {
        auto item = co_await response.next();
        // The body's end: whatever still waits for its line feed is dropped.
        if (!item || item->kind == chat::BodyItem::Kind::end) co_return text;
        if (item->kind == chat::BodyItem::Kind::failure) throw CommandError(item->error);
        lines.append(item->bytes);
        // One block may complete several lines or none, so drain the buffer before awaiting more.
        while (auto line = lines.next_line()) {
            const auto data = chat::event_data(*line);
            if (!data) continue;
            if (*data == "[DONE]") co_return text;
            const auto chunk = nlohmann::json::parse(*data, nullptr, false);
            // Parsing runs with exceptions off, so malformed JSON lands here and costs only its
            // own line.
            if (chunk.is_discarded()) continue;
            if (const auto* delta = chat::value_at(chunk, {"choices", "0", "delta", "content"});
                delta != nullptr && delta->is_string())
                text += delta->get_ref<const std::string&>();
        }
    }
}

}  // namespace vorn::notes
