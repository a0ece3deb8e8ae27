#pragma once

#include "support/guarded.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorn::shortcuts {

struct HiddenWindow {
    std::string label;
    int x = 0, y = 0;  // its frame's place, physical pixels
};

struct HiddenApp {
    bool hidden = false;
    // The windows the hide shortcut hid, to show again where they were,
    // bottom of the stack first.
    std::vector<HiddenWindow> windows;
};

// What the hide shortcut did last: shown at start.
struct HideState {
    static constexpr std::string_view k_name = "HideState";
    support::Guarded<HiddenApp> app;
};

}  // namespace vorn::shortcuts
