#pragma once

#include <string>
#include <string_view>

namespace vorn::shell {

// Decodes "%" followed by two hexadecimal digits; any other "%" stays as it
// is. The decoded bytes are then made valid UTF-8: each maximal ill-formed
// subsequence becomes one U+FFFD, the replacement browsers apply.
std::string percent_decode_lossy(std::string_view text);

}  // namespace vorn::shell
