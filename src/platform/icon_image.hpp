#pragma once

#include <cstdint>
#include <vector>

namespace vorn::platform {

// A window icon: straight (not premultiplied) 8-bit RGBA, row by row from the top.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    bool operator==(const IconImage&) const = default;
};

}  // namespace vorn::platform
