#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vorn::chat {
class StreamedReply;
}

namespace vorn::notes {

// The text of a streamed chat-completions reply: the "/choices/0/delta/content"
// strings of its "data: " lines, up to "[DONE]" or the body's end (a last line
// without its line feed is dropped). Lines are decoded whole, so a character
// split across two blocks stays intact. A status outside 200-299 fails with
// "Note generation request failed: " and the status and the body's first 500
// characters; a broken body with the HTTP client's text. Throws CommandError.
boost::asio::awaitable<std::string> read_note_summary_stream(chat::StreamedReply& reply);

}  // namespace vorn::notes
