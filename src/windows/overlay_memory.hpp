#pragma once

#include "support/guarded.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vorn::windows {

struct OverlayRecall {
    std::optional<int> active_overlay;         // 0 "panel", 1 "notes", 2 "help", 3 "practice"
    std::set<std::string> hidden_docked;       // docked windows the overlay hid
};

// What the shown overlay hid, so closing it can bring it back: nothing at start.
struct OverlayMemory {
    static constexpr std::string_view k_name = "OverlayMemory";
    support::Guarded<OverlayRecall> memory;
};

}  // namespace vorn::windows
