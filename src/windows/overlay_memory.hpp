#pragma once

#include "support/guarded.hpp"

#include <string_view>

namespace vorn::windows {

// What the overlays displaced: which docked windows were visible when the
// first overlay opened since the last restore.
struct OverlayRecall {
    bool listen_visible = false;
    bool context_visible = false;
    bool input_visible = false;
    bool active = false;  // an overlay opened since the last restore
};

// What the shown overlay hid, so closing it can bring it back: nothing at start.
struct OverlayMemory {
    static constexpr std::string_view k_name = "OverlayMemory";
    support::Guarded<OverlayRecall> memory;
};

}  // namespace vorn::windows
