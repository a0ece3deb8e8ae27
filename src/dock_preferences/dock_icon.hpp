#pragma once

#include "platform/icon_image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::dock_preferences {

// A decoded picture in the format its file gave: 1 (grey), 2 (grey and
// alpha), 3 (RGB) or 4 (RGBA) channels of 8 or 16 bits, 16-bit samples in
// the machine's byte order, rows from the top without padding.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 8;
    std::vector<std::uint8_t> data;

    std::size_t row_bytes() const { return static_cast<std::size_t>(width) * channels * (depth / 8); }
};

struct DecodeLimits {
    std::uint32_t max_width;
    std::uint32_t max_height;
    std::uint64_t max_bytes;  // the decoder's allocations, the pixel buffer included
};

// A custom icon's file: 4096 x 4096 pixels and 80 MiB of decoding at most.
inline constexpr DecodeLimits k_custom_icon_limits{4096, 4096, 83'886'080};
inline constexpr std::size_t k_max_icon_file_bytes = 4'194'304;
inline constexpr int k_icon_box = 512;

// The decoders throw CommandError with the library's own text.
Pixels decode_png(std::string_view bytes, const std::optional<DecodeLimits>& limits);
Pixels decode_jpeg(std::string_view bytes, const DecodeLimits& limits);
std::string encode_png(const Pixels& image);

// Area-averaging resample to exactly width x height, channels and depth kept.
Pixels scale_box(const Pixels& image, int width, int height);
// The size that fits `box` x `box` keeping the aspect ratio (at least 1 x 1).
std::pair<int, int> fit_in_box(int width, int height, int box);

// Reads, checks, decodes and scales the picture at `path` and gives the
// Base64 text of its PNG. Blocking: runs on the blocking pool. Throws
// CommandError with the text the user sees.
std::string load_custom_dock_icon(const std::filesystem::path& path);

// A window icon from PNG or JPEG bytes; throws CommandError "Cannot load Dock icon".
platform::IconImage make_dock_icon_image(std::string_view bytes);
// 8-bit RGBA of any decoded picture.
platform::IconImage to_icon_image(const Pixels& image);

}  // namespace vorn::dock_preferences
