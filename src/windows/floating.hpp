#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::windows {

struct LogicalPoint {
    double x = 0;
    double y = 0;
};

// The finishing task of a new floating window, on the main thread: place it,
// make it a transparent floating panel, show it, repeat the panel fix on every
// focus change, keep it within its work area as it grows, show it again, run its own last step, and announce it to the
// HUB (every window but "hubbrightness").
// A window that grows (a page sizing itself) stays within its work area: a
// docked one by laying the stack out again, any other by moving it in.
void keep_placed_on_resize(App& app, const std::string& label);

void finish_floating_window(App& app, const std::string& label, std::optional<LogicalPoint> position,
                            const std::function<void()>& last_step, bool announce);

}  // namespace vorn::windows
