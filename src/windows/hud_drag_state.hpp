#pragma once

#include "support/guarded.hpp"

#include <optional>
#include <string_view>

namespace vorn::windows {

// Where the pointer held the HUD when its drag started: the pointer's
// position minus the window's outer top-left corner, in physical pixels.
struct HudDragOffset {
    double x = 0;
    double y = 0;
};

// The offset of the drag in progress; none while no drag runs.
struct HudDragState {
    static constexpr std::string_view k_name = "HudDragState";
    support::Guarded<std::optional<HudDragOffset>> offset;
};

}  // namespace vorn::windows
