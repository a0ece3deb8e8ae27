#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::support {

// Makes bytes valid UTF-8: each maximal ill-formed subsequence becomes one
// U+FFFD, as browsers and the JSON writer do.
std::string to_valid_utf8(std::string_view bytes);

// Decodes "%" followed by two hexadecimal digits; any other "%" stays as it
// is. The decoded bytes are then made valid UTF-8 (see to_valid_utf8).
std::string percent_decode_lossy(std::string_view text);

// Percent-encodes every byte but the unreserved ones (letters, digits and
// "-._~"), as a page's decodeURIComponent expects.
std::string percent_encode_component(std::string_view text);

// The first `n` characters of a UTF-8 text, counting Unicode scalar values,
// never bytes: a multi-byte character is never cut.
std::string take_chars(std::string_view utf8, std::size_t n);

// At most the first `n` bytes of a UTF-8 text, shortened so that no
// multi-byte character is cut.
std::string take_bytes_utf8(std::string_view utf8, std::size_t n);

// The longest part of an outside value an error text quotes.
inline constexpr std::size_t k_quoted_bytes = 200;

// For every error text that quotes a value it was given: at most the first
// `k_quoted_bytes` bytes, cut at a character boundary and made valid UTF-8,
// with "..." when something was left out.
std::string quote_limited(std::string_view text);

}  // namespace vorn::support
