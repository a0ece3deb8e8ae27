#pragma once

#include "platform/window_system.hpp"

#include <optional>
#include <string>

namespace vorn::windows {

// A rectangle in logical points.
struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool operator==(const LogicalRect&) const = default;
};

// The one rule every window the app places follows: it lies wholly within the
// work area of its monitor (what panels and docks leave free).

// The frame moved, and shrunk where it is larger than the area, so that it lies
// wholly within the area.
LogicalRect fit_in_area(LogicalRect frame, const LogicalRect& area);

// The top edge of a block `height` high hung under `anchor` with `gap` between
// them: below when it fits there, above when it fits there, else on the side
// with more room, pushed into the area (the block may cover the anchor then).
double top_beside(const LogicalRect& anchor, double height, double gap, const LogicalRect& area);

// The frame `size` hung under `anchor` (horizontally centred on it, `gap`
// below, or above where it does not fit below), fitted into the area.
LogicalRect hang_under(const LogicalRect& anchor, double width, double height, double gap, const LogicalRect& area);

// hang_under, except that a frame which fits on neither side of the anchor is
// shortened to the roomier side when that side still holds `shortest`, so the
// anchor (the HUB and its buttons) stays uncovered and reachable.
LogicalRect hang_clear_of(const LogicalRect& anchor, double width, double height, double shortest, double gap,
                          const LogicalRect& area);

// A window's outer frame in logical points of its own scale factor. Throws the
// window system's error.
LogicalRect window_frame(platform::WindowSystem& windows, const std::string& label);

// The work area of the monitor the window belongs to, in logical points: its
// current monitor, else the primary one; none when there is none or a query fails.
std::optional<LogicalRect> work_area_of(platform::WindowSystem& windows, const std::string& label);

// Moves the window (and shrinks it where it is larger) so it lies within its
// work area. Failures are ignored: a window that cannot be read stays put.
void keep_in_work_area(platform::WindowSystem& windows, const std::string& label);

}  // namespace vorn::windows
