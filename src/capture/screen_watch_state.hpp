#pragma once

#include "support/guarded.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace vorn::capture {

struct ScreenFrame;  // one captured frame with its id and time

struct ScreenWatch {
    bool active = false;
    std::vector<std::shared_ptr<const ScreenFrame>> frames;  // most recent last
    std::shared_ptr<const ScreenFrame> pending_manual_capture;
};

// The screen watch: off, no frame and nothing pending at start.
struct ScreenWatchState {
    static constexpr std::string_view k_name = "ScreenWatchState";
    support::Guarded<ScreenWatch> watch;
};

}  // namespace vorn::capture
