#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vorn::chat {
class StreamedReply;
}

namespace vorn::notes {

inline constexpr const char* k_note_generation_failed = "Note generation request failed: ";

// Reads a streamed chat reply whose head has arrived into one text: the
// "/choices/0/delta/content" strings of its "data: " lines, up to "data: [DONE]"
// or the body's end (a last line without its line feed is not read). Bytes
// wait for their line feed, so a character split between blocks arrives whole.
// A status outside 200-299 throws CommandError "Note generation request
// failed: " with the status, its phrase and the first 500 characters of the
// body; a body that breaks off or passes the client's limit throws
// CommandError with the HTTP client's text, and nothing read is kept.
boost::asio::awaitable<std::string> read_note_summary_stream(chat::StreamedReply& response);

}  // namespace vorn::notes
