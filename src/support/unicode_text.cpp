#include "support/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vorn::support {

char32_t next_char(std::string_view text, std::size_t& offset) {
    UChar32 c = 0;
    std::int32_t i = static_cast<std::int32_t>(offset);
    const auto length = static_cast<std::int32_t>(text.size());
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t next = offset;
        if (!is_white_space(next_char(text, next))) break;
        offset = next;
    }
    return text.substr(offset);
}

std::string_view trim_white_space_end(std::string_view text) {
    // Walk forward, remembering where the last non-white character ended.
    std::size_t offset = 0;
    std::size_t end = 0;
    while (offset < text.size()) {
        if (!is_white_space(next_char(text, offset))) end = offset;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_end(trim_white_space_start(text)); }

bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t offset = 0;
    while (offset < text.size()) units += next_char(text, offset) > 0xFFFF ? 2 : 1;
    return units;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        next_char(text, offset);
        ++count;
    }
    return count;
}

}  // namespace vorn::support
