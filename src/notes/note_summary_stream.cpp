#include "notes/note_summary_stream.hpp"

#include "chat/chat_stream.hpp"
#include "chat/line_buffer.hpp"
#include "chat/streamed_reply.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

#include <nlohmann/json.hpp>

namespace vorn::notes {

boost::asio::awaitable<std::string> read_note_summary_stream(chat::StreamedReply& reply) {
    if (reply.status() < 200 || reply.status() > 299) {
        const support::http::Response whole = co_await reply.read_whole();
        throw CommandError("Note generation request failed: " + support::http::status_text(reply.status()) + " " +
                           support::take_chars(support::to_valid_utf8(whole.body), 500));
    }
    chat::LineBuffer lines;
    std::string text;
    for (;;) {
        auto item = co_await reply.next();
        if (!item || item->kind == chat::BodyItem::Kind::end) co_return text;
        if (item->kind == chat::BodyItem::Kind::failure) throw CommandError(item->error);
        lines.append(item->bytes);
        while (auto line = lines.next_line()) {
            const auto data = chat::event_data(*line);
            if (!data) continue;
            if (*data == "[DONE]") co_return text;
            const nlohmann::json chunk = nlohmann::json::parse(*data, nullptr, false);
            if (chunk.is_discarded()) continue;
            if (auto* delta = chat::value_at(chunk, {"choices", "0", "delta", "content"}); delta && delta->is_string())
                text += delta->get_ref<const std::string&>();
        }
    }
}

}  // namespace vorn::notes
