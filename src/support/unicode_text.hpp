#pragma once

#include <cstddef>
#include <string_view>

// Trimming and counting by the Unicode rules (White_Space, UTF-16 lengths,
// scalar counts), all from ICU. Texts are UTF-8; an ill-formed byte counts as
// one U+FFFD.
namespace vorn::support {

bool is_white_space(char32_t c);

// Without White_Space characters at both ends (or at the start / the end only).
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);

// True when the text holds no character other than White_Space.
bool is_blank(std::string_view text);

std::size_t utf16_length(std::string_view text);
std::size_t char_count(std::string_view text);

// Decodes one scalar value at `offset` and moves the offset past it.
char32_t next_char(std::string_view text, std::size_t& offset);

}  // namespace vorn::support
