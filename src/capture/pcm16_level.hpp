#pragma once

#include <string_view>

namespace vorn::capture {

// The sound level both captures report: the RMS of 16-bit little-endian
// samples over 32767, at most 1, and 0 for no sample. `bytes` holds whole
// samples (an odd last byte is not counted).
double pcm16_level(std::string_view bytes);

}  // namespace vorn::capture
