#pragma once

#include "capture/screen_scale.hpp"

#include <string>

namespace vorn::capture {

// A baseline JPEG of the picture: YCbCr with no chroma subsampling, quality
// 92 on the standard tables, the standard Huffman tables (not optimised), no
// ICC profile. Throws std::runtime_error with the encoder's text.
std::string encode_jpeg(const RgbImage& image);

}  // namespace vorn::capture
