#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::support {

// Makes bytes valid UTF-8: each maximal ill-formed subsequence becomes one
// U+FFFD, as browsers and the JSON writer do.
std::string to_valid_utf8(std::string_view bytes);

// The first `n` characters of a UTF-8 text, counting Unicode scalar values,
// never bytes: a multi-byte character is never cut.
std::string take_chars(std::string_view utf8, std::size_t n);

}  // namespace vorn::support
