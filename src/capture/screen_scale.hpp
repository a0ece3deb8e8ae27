#pragma once

#include <cstdint>
#include <vector>

namespace vorn::capture {

// Tight rows of red, green, blue bytes.
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

inline constexpr ImageSize k_capture_bounds{1920, 1080};

// The size a picture is sent at: s = min(1920 / w, 1080 / h, 1) in double
// precision; below 1 each side becomes max(round(side * s), 1), halves away
// from zero. Never larger than the picture.
ImageSize fit_capture_size(std::uint32_t width, std::uint32_t height);

// A Lanczos filter of radius 3, one axis after the other. Shrinking widens
// the filter by the inverse scale; output pixel x is centred on the source
// position (x + 0.5) / s - 0.5; taps outside the picture are left out and the
// rest normalised; results are rounded and clamped to 0-255.
RgbImage lanczos3_resize(const RgbImage& source, ImageSize size);

}  // namespace vorn::capture
