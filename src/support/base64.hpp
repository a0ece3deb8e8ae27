#pragma once

#include <string>
#include <string_view>

namespace vorn::support {

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace vorn::support
