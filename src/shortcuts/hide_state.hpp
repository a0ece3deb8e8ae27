#pragma once

#include "support/guarded.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorn::shortcuts {

struct HiddenApp {
    bool hidden = false;
    std::vector<std::string> labels;  // the windows the hide shortcut hid, to show again
};

// What the hide shortcut did last: shown at start.
struct HideState {
    static constexpr std::string_view k_name = "HideState";
    support::Guarded<HiddenApp> app;
};

}  // namespace vorn::shortcuts
