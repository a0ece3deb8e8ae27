#pragma once

#include "support/guarded.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vorn::capture {

struct ScreenFrame;  // one captured frame with its id and time

struct ScreenWatch {
    bool active = false;
    std::uint64_t epoch = 0;  // advanced by every reset: a capture begun earlier is dropped when it ends
    std::vector<std::shared_ptr<const ScreenFrame>> frames;  // most recent last
    std::shared_ptr<const ScreenFrame> pending_manual_capture;
};

// The screen watch: off, no frame and nothing pending at start.
struct ScreenWatchState {
    static constexpr std::string_view k_name = "ScreenWatchState";
    support::Guarded<ScreenWatch> watch;
};

// Stops the watch under its lock: off, a new epoch, no frames, nothing
// pending. Throws the lock's error when it is poisoned.
inline void reset_screen_watch(ScreenWatchState& state) {
    state.watch.with([](ScreenWatch& w) {
        w.active = false;
        ++w.epoch;
        w.frames.clear();
        w.pending_manual_capture.reset();
    });
}

}  // namespace vorn::capture
