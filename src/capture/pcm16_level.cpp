/*
 * Measures loudness by rebuilding each sample from its two bytes, independent of the machine's
 * byte order.
 */
#include "capture/pcm16_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vorn::capture {

double pcm16_level(std::string_view bytes) {
    const std::size_t k = bytes.size() / 2;
    if (k == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        const double s = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
        sum += s * s;
    }
    // The cap matters at the negative extreme: a block of only -32768 gives 32768 / 32767, just
    // above 1.
    return std::min(std::sqrt(sum / static_cast<double>(k)) / 32767.0, 1.0);
}

}  // namespace vorn::capture
