#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode rules (White_Space, lower-casing, letters and numbers, UTF-16
// lengths, scalar counts), all from ICU. Texts are UTF-8; an ill-formed byte
// counts as one U+FFFD.
namespace vorn::support {

bool is_white_space(char32_t c);

// Without White_Space characters at both ends (or at the start / the end only).
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);

// True when the text holds no character other than White_Space.
bool is_blank(std::string_view text);

// The words of a text split at White_Space, empty words left out.
std::vector<std::string_view> split_white_space(std::string_view text);

std::string join(const std::vector<std::string_view>& parts, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

std::size_t utf16_length(std::string_view text);
std::size_t char_count(std::string_view text);

// The last `n` Unicode scalar values of the text.
std::string last_chars(std::string_view text, std::size_t n);

// Full Unicode lower-casing (root locale).
std::string lower_case(std::string_view text);

// Letters and numbers: the Alphabetic property or a numeric general category.
bool is_alphanumeric(char32_t c);

// Decodes one scalar value at `offset` and moves the offset past it.
char32_t next_char(std::string_view text, std::size_t& offset);

}  // namespace vorn::support
