#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::documents {

// The largest image the import sends: its sides and its pixels in all.
inline constexpr std::uint32_t k_max_image_side = 16384;
inline constexpr std::uint64_t k_max_image_pixels = 150'000'000;

inline constexpr const char* k_not_an_image = "This file isn't a PNG, JPEG or WebP image, or it is damaged.";
inline constexpr const char* k_image_too_large =
    "This image is too large to import: at most 16384 pixels on a side and 150 million pixels in all.";

enum class ImageFormat { png, jpeg, webp };

struct ImageHeader {
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;
};

// The format and pixel size that the first bytes of a PNG, JPEG or WebP file
// declare, read without decoding anything; nullopt for anything else, a header
// cut short, or a side of 0.
std::optional<ImageHeader> read_image_header(std::string_view bytes);

// Throws CommandError(k_not_an_image) or CommandError(k_image_too_large).
void check_import_image(std::string_view bytes);

}  // namespace vorn::documents
