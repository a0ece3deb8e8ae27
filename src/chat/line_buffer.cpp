#include "chat/line_buffer.hpp"

#include "support/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorn::chat {

void LineBuffer::append(std::string_view bytes) {
    // Compact only once the consumed part is the larger one: each byte moves
    // a bounded number of times however the body is cut into blocks.
    if (m_start > 0 && m_start >= m_bytes.size() - m_start) {
        m_bytes.erase(0, m_start);
        m_start = 0;
    }
    m_bytes.append(bytes);
}

std::optional<std::string> LineBuffer::next_line() {
    const std::size_t feed = m_bytes.find('\n', m_start + m_scanned);
    if (feed == std::string::npos) {
        m_scanned = m_bytes.size() - m_start;
        return std::nullopt;
    }
    const std::string_view raw(m_bytes.data() + m_start, feed - m_start);
    std::string line = support::to_valid_utf8(raw);
    m_start = feed + 1;
    m_scanned = 0;
    if (m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    }
    return std::string(trim_white_space(line));
}

std::optional<std::string_view> event_data(std::string_view line) {
    constexpr std::string_view prefix = "data: ";
    if (!line.starts_with(prefix)) return std::nullopt;
    return line.substr(prefix.size());
}

std::string_view trim_white_space(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace vorn::chat
