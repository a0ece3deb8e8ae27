#pragma once

#include "support/unicode_text.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::chat {

// Cuts a streamed body into lines as its blocks arrive. Bytes wait here for
// their line feed and each line is decoded whole, so a character split across
// two blocks is never broken. Only the unfinished line stays in the buffer.
class LineBuffer {
public:
    void append(std::string_view bytes);

    // The next complete line without its line feed, decoded as UTF-8 (each
    // ill-formed sequence becomes U+FFFD) and trimmed of White_Space at both
    // ends (a carriage return among them). None until a line feed arrives.
    std::optional<std::string> next_line();

    std::size_t pending_bytes() const { return m_bytes.size() - m_start; }

private:
    std::string m_bytes;
    std::size_t m_start = 0;    // where the unfinished text begins
    std::size_t m_scanned = 0;  // bytes from m_start already known to hold no line feed
};

// The text after "data: " (the colon and exactly one blank) of an
// event-stream line; none for any other line (empty, comment, "event:", ...).
std::optional<std::string_view> event_data(std::string_view line);

using support::trim_white_space;

}  // namespace vorn::chat
