#pragma once

#include "support/unicode_text.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The Unicode rules of the listening session (lower-casing, letters and
// numbers, words), all from ICU, beside the trimming and counting of support.
// Texts are UTF-8; an ill-formed byte counts as one U+FFFD.
namespace vorn::realtime {

using support::char_count;
using support::is_blank;
using support::is_white_space;
using support::next_char;
using support::trim_white_space;
using support::trim_white_space_end;
using support::trim_white_space_start;
using support::utf16_length;

// The words of a text split at White_Space, empty words left out.
std::vector<std::string_view> split_white_space(std::string_view text);

std::string join(const std::vector<std::string_view>& parts, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The last `n` Unicode scalar values of the text.
std::string last_chars(std::string_view text, std::size_t n);

// Full Unicode lower-casing (root locale).
std::string lower_case(std::string_view text);

// Letters and numbers: the Alphabetic property or a numeric general category.
bool is_alphanumeric(char32_t c);

}  // namespace vorn::realtime
