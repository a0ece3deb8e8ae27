#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The Unicode rules of the documents (White_Space trimming, scalar counts),
// from ICU. Texts are UTF-8; an ill-formed byte counts as one U+FFFD.
namespace vorn::documents {

// Without White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

// True when the text holds no character other than White_Space.
bool is_blank(std::string_view text);

// The number of Unicode scalar values.
std::size_t char_count(std::string_view text);

// Full Unicode lower-casing (root locale).
std::string lower_case(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vorn::documents
