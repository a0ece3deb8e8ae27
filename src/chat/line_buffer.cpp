#include "chat/line_buffer.hpp"

#include "support/text.hpp"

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

}  // namespace vorn::chat
