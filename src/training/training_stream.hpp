#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::chat {
class StreamedReply;
}

namespace vorn::training {

inline constexpr std::size_t k_max_line_bytes = 65'536;
inline constexpr std::size_t k_max_content_bytes = 32'000;

// The relay's chat-completions event stream of one practice reply, read byte
// by byte as blocks arrive. Unlike the chat reader it replaces nothing: a line
// that is not UTF-8, a payload that is not JSON or an error event fails the
// reply. It holds at most one line and the content gathered so far.
class TrainingStreamReader {
public:
    // Handles the bytes of one block. True once "[DONE]" was read: the rest
    // of the block and of the body stay unexamined. Throws CommandError with
    // "training_invalid_reply" or "training_incomplete_reply".
    bool feed(std::string_view bytes);

    // At the end of the body. Throws "training_incomplete_reply" unless
    // "[DONE]" was read; bytes after the last line feed are dropped.
    std::string finish();

    bool finished() const { return m_finished; }

private:
    void on_line();

    std::string m_line;
    std::string m_content;
    bool m_finished = false;
};

// Reads a relay reply to its end: a status outside 200-299 fails with the
// text of build_api_error, a body that breaks off (or the client's time-out)
// with "training_network_error", and the stream's own faults as above.
// Returns the content, untrimmed.
boost::asio::awaitable<std::string> read_training_stream(chat::StreamedReply& reply);

}  // namespace vorn::training
