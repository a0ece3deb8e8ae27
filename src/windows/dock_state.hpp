#pragma once

#include "support/guarded.hpp"

#include <string_view>

namespace vorn::windows {

// The docked flag of each member of the stack below "main". Hiding or closing
// a window leaves its flag alone, so it takes its slot again when shown.
struct DockLayout {
    bool context = false;
    bool input = false;
    bool listen = false;
};

// Which floating windows hang docked below "main".
struct DockState {
    static constexpr std::string_view k_name = "DockState";
    support::Guarded<DockLayout> layout;
};

}  // namespace vorn::windows
