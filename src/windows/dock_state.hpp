#pragma once

#include "support/guarded.hpp"

#include <optional>
#include <string_view>

namespace vorn::windows {

// A drag of one member of the stack, in physical pixels, captured when it
// starts: where the pointer holds the window, and the frames it is judged by.
struct DockDrag {
    double grab_x = 0, grab_y = 0;
    double window_width = 0, window_height = 0;
    double main_x = 0, main_y = 0;
    double main_width = 0, main_height = 0;
    std::string_view member;  // "context", "input" or "listen"
};

// The docked flag of each member of the stack below "main". Hiding or closing
// a window leaves its flag alone, so it takes its slot again when shown.
struct DockLayout {
    bool context = false;
    bool input = false;
    bool listen = false;
    std::optional<DockDrag> drag;  // at most one at a time
};

// Which floating windows hang docked below "main".
struct DockState {
    static constexpr std::string_view k_name = "DockState";
    support::Guarded<DockLayout> layout;
};

}  // namespace vorn::windows
