#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

// Whether the GL renderer the desktop gives us draws in software. Mesa names
// its software rasterisers llvmpipe, softpipe and swrast ("Software
// Rasterizer" in older releases); no renderer at all means no GL.

namespace vorn::platform::linux_desktop {

inline bool is_software_renderer(std::string_view renderer) {
    if (renderer.empty()) return true;
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::array<std::string_view, 4> k_software{"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    return std::any_of(k_software.begin(), k_software.end(),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

}  // namespace vorn::platform::linux_desktop
