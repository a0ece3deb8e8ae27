/*
 * Gathers the text of a streamed chat reply. read_training_stream checks the status, then hands
 * each block to a TrainingStreamReader, which cuts the bytes into lines and appends their content
 * pieces until "[DONE]". Block borders carry no meaning, because an unfinished line waits in
 * m_line for the next block. A reader serves one reply, since finish moves the content out.
 */
#include "training/training_stream.hpp"

#include "account/backend.hpp"
#include "chat/chat_stream.hpp"
#include "chat/line_buffer.hpp"
#include "chat/streamed_reply.hpp"
#include "core/command_error.hpp"
#include "support/text.hpp"
#include "training/practice_frame.hpp"

#include <nlohmann/json.hpp>

namespace vorn::training {
namespace {

[[noreturn]] void fail(const char* code) { throw CommandError(code); }

bool is_valid_utf8(std::string_view bytes) { return support::to_valid_utf8(bytes) == bytes; }

}  // namespace

bool TrainingStreamReader::feed(std::string_view bytes) {
    while (!m_finished && !bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        // Without a line feed the position is npos, and substr then takes all the bytes left.
        const std::string_view piece = bytes.substr(0, feed);
        // The line may hold 65,536 bytes before its line feed, not one more.
        if (m_line.size() + piece.size() > k_max_line_bytes) fail(k_invalid_reply);
        m_line.append(piece);
        // The piece stays in m_line: "da" in one block and "ta: [DONE]" with its line feed in the
        // next make one line.
        if (feed == std::string_view::npos) break;
        bytes.remove_prefix(feed + 1);
        on_line();
    }
    return m_finished;
}

void TrainingStreamReader::on_line() {
    std::string line;
    // Empties m_line before any early return, so the next line starts afresh.
    line.swap(m_line);
    // Every line must be UTF-8, also one that is then skipped.
    if (!is_valid_utf8(line)) fail(k_invalid_reply);
    const std::string_view trimmed = trim_text(line);
    if (trimmed.size() < 5 || !trimmed.starts_with("data:")) return;
    const std::string_view rest = trim_text(trimmed.substr(5));
    // Must come before the parse, as "[DONE]" is not valid JSON.
    if (rest == "[DONE]") {
        m_finished = true;
        return;
    }
    // With exceptions off, a syntax error gives a discarded value instead of a throw.
    const auto event = nlohmann::json::parse(rest, nullptr, false);
    if (event.is_discarded()) fail(k_invalid_reply);
    if (event.is_object() && event.contains("error")) fail(k_invalid_reply);
    // A null reason passes, as does "stop"; another string, such as "length", fails the reply
    // before this event's content is added.
    if (const auto* reason = chat::value_at(event, {"choices", "0", "finish_reason"});
        reason && reason->is_string() && reason->get_ref<const std::string&>() != "stop")
        fail(k_incomplete_reply);
    if (const auto* delta = chat::value_at(event, {"choices", "0", "delta", "content"}); delta && delta->is_string()) {
        m_content.append(delta->get_ref<const std::string&>());
        // Checked after the append: exactly 32,000 bytes still pass.
        if (m_content.size() > k_max_content_bytes) fail(k_invalid_reply);
    }
}

std::string TrainingStreamReader::finish() {
    if (!m_finished) fail(k_incomplete_reply);
    return std::move(m_content);
}

boost::asio::awaitable<std::string> read_training_stream(chat::StreamedReply& reply) {
    if (reply.status() < 200 || reply.status() > 299) {
        const auto whole = co_await reply.read_whole();
        throw CommandError(account::build_api_error(whole));
    }
    TrainingStreamReader reader;
    for (;;) {
        // No wait of its own: the client's total time-out ends a stalled body.
        auto item = co_await reply.next();
        switch (item->kind) {
            case chat::BodyItem::Kind::block:
                // Leaving here ends the transfer: what follows "[DONE]" is never read.
                if (reader.feed(item->bytes)) co_return reader.finish();
                continue;
            case chat::BodyItem::Kind::failure: throw CommandError(k_network_error);
            case chat::BodyItem::Kind::end: co_return reader.finish();
        }
    }
}

}  // namespace vorn::training
