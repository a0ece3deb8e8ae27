#pragma once

#include "chat/line_buffer.hpp"
#include "chat/stream_timeout.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::chat {

class StreamedReply;

// The chat-completions event stream of one reply: "data: " lines of one JSON
// chunk each, ended by "data: [DONE]". Kept apart from the waiting so that a
// block costs the same wherever it comes from.
class ChatStreamParser {
public:
    using Emit = std::function<void(const std::string& text)>;

    // Handles the complete lines of one block, emitting each text delta (an
    // empty one too). True once "[DONE]" was read: the rest is not read.
    bool on_block(std::string_view bytes, const Emit& emit);

    const std::optional<std::string>& finish_reason() const { return m_finish_reason; }
    const std::optional<nlohmann::json>& usage() const { return m_usage; }

private:
    void on_chunk(const nlohmann::json& chunk, const Emit& emit);

    LineBuffer m_lines;
    std::optional<std::string> m_finish_reason;
    std::optional<nlohmann::json> m_usage;
};

// Reads a chat reply to the calling window: a status outside 200-299 fails
// with the backend's error text, each delta goes out as "text-chat-chunk", and
// "[DONE]" or the body's end sends "text-chat-end" and succeeds. A wait past
// its limit, or a failed body, throws CommandError; no end event is sent then.
boost::asio::awaitable<void> read_chat_stream(App& app, StreamedReply& reply, std::optional<std::string> model,
                                              std::string window, StreamTimeout timeout);

// The value at a path of members and array positions, as a JSON pointer
// reads it; null when the path does not lead anywhere.
const nlohmann::json* value_at(const nlohmann::json& value, std::initializer_list<std::string_view> path);

}  // namespace vorn::chat
