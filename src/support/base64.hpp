#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::support {

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string base64_encode(std::string_view bytes);
// The same text appended to `out`, which the caller may have reserved.
void base64_append(std::string& out, std::string_view bytes);
inline constexpr std::size_t base64_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
// The bytes of a padded standard Base64 text. Throws std::invalid_argument
// naming the first fault ("Invalid symbol 33, offset 4.", "Invalid padding").
std::string base64_decode(std::string_view text);

}  // namespace vorn::support
