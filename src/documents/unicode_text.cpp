/*
 * Checks UTF-8 by decoding the bytes one code point at a time with ICU.
 */
#include "documents/unicode_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace vorn::documents {

bool is_valid_utf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    // The index is 32 bits wide, so longer input is refused.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Advances i and makes c negative for an ill-formed sequence.
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace vorn::documents
