#pragma once

#include "support/guarded.hpp"

#include <optional>
#include <string_view>

namespace vorn::windows {

struct HudDrag {
    double start_mouse_x = 0, start_mouse_y = 0;
    double start_window_x = 0, start_window_y = 0;
};

// An ongoing drag of the HUD, in physical pixels: none at start.
struct HudDragState {
    static constexpr std::string_view k_name = "HudDragState";
    support::Guarded<std::optional<HudDrag>> drag;
};

}  // namespace vorn::windows
