/*
 * Builds a random UUID from 16 bytes of getrandom, overwriting the bits that mark version and
 * variant.
 */
#include "support/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <system_error>

namespace vorn::support {

std::string new_uuid_v4() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it gave any bytes, so it is simply asked again.
            if (errno == EINTR) continue;
            throw std::runtime_error("the system's random source failed: " +
                                     std::error_code(errno, std::generic_category()).message());
        }
        filled += static_cast<std::size_t>(got);
    }
    // The high four bits become the version, so 0xAB turns into 0x4B; byte 8 gets the variant bits
    // 10, so 0xFF turns into 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += k_hex[bytes[i] >> 4];
        out += k_hex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace vorn::support
