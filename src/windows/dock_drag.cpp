/*
 * Moves a dock member's window along with the pointer and flips its docked flag whenever it enters
 * or leaves a zone around main. The start stores a snapshot of the grab point and both frames in
 * DockState, each move reads it back to place the window and judge the zone, and the end clears it
 * and lays the stack out again. A move without a matching start does nothing. The layout's lock is
 * held only for short reads and writes, with window calls and events outside it.
 */
#include "windows/dock_drag.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"

#include <cmath>

namespace vorn::windows {
namespace {

constexpr double k_zone_margin = 50.0;

// Returns a reference into the layout, so callers use it only inside DockState's lock.
bool& docked_flag(DockLayout& layout, DockWindowKind member) {
    switch (member) {
        case DockWindowKind::context: return layout.context;
        case DockWindowKind::input: return layout.input;
        case DockWindowKind::listen: break;
    }
    return layout.listen;
}

std::string require_window(platform::WindowSystem& windows, DockWindowKind member) {
    std::string label(dock_window_label(member));
    if (!windows.exists(label)) throw CommandError("window '" + label + "' not found");
    return label;
}

void emit_dock_zone_changed(App& app, DockWindowKind member, bool in_zone, bool is_docked, bool drag_ended) {
    nlohmann::ordered_json payload;
    payload["windowType"] = dock_window_label(member);
    payload["inZone"] = in_zone;
    payload["isDocked"] = is_docked;
    payload["dragEnded"] = drag_ended;
    // A failed event is only logged, so it cannot break off a move or keep dock_drag_end from
    // laying the stack out.
    try {
        app.emit_to(platform::k_main_window, "dock-zone-changed", payload);
    } catch (const std::exception& e) {
        support::logger("vorn::windows")->debug("[dock] dock-zone-changed not sent: {}", e.what());
    }
}

}  // namespace

// Both axes must overlap, and touching edges count. With main at x 100, 400 wide, and a window 200
// wide, x from -150 to 550 is inside.
bool in_docking_zone(double x, double y, const DockDrag& d) {
    return x + d.window_width >= d.main_x - k_zone_margin && x <= d.main_x + d.main_width + k_zone_margin &&
           y + d.window_height >= d.main_y - k_zone_margin && y <= d.main_y + d.main_height + k_zone_margin;
}

void dock_drag_start(App& app, DockWindowKind member, double mouse_x, double mouse_y) {
    auto& windows = app.platform().windows();
    if (!windows.exists(platform::k_main_window)) throw CommandError("main window not found");
    const std::string label = require_window(windows, member);
    // All frames are read before the state is written, so a failed reading leaves the stored drag
    // as it was.
    const auto pos = windows.outer_position(label);
    const auto size = windows.outer_size(label);
    const auto main_pos = windows.outer_position(platform::k_main_window);
    const auto main_size = windows.outer_size(platform::k_main_window);
    DockDrag drag;
    // With the window at x 500 and the pointer at 530 the grab is 30, so a later pointer at 600
    // puts the window at 570.
    drag.grab_x = mouse_x - pos.x;
    drag.grab_y = mouse_y - pos.y;
    drag.window_width = size.width;
    drag.window_height = size.height;
    drag.main_x = main_pos.x;
    drag.main_y = main_pos.y;
    drag.main_width = main_size.width;
    drag.main_height = main_size.height;
    drag.member = dock_window_label(member);
    app.state<DockState>().layout.with([&](DockLayout& l) { l.drag = drag; });
}

void dock_drag_move(App& app, DockWindowKind member, double mouse_x, double mouse_y) {
    // Copies the drag out so that the window calls below run without the lock. A move for a member
    // other than the dragged one is dropped.
    const auto drag = app.state<DockState>().layout.with([&](DockLayout& l) -> std::optional<DockDrag> {
        if (!l.drag || l.drag->member != dock_window_label(member)) return std::nullopt;
        return l.drag;
    });
    if (!drag) return;

    auto& windows = app.platform().windows();
    const std::string label = require_window(windows, member);
    const double x = mouse_x - drag->grab_x;
    const double y = mouse_y - drag->grab_y;
    // std::lround rounds halves away from zero.
    windows.set_physical_position(label, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    const bool in_zone = in_docking_zone(x, y, *drag);

    enum class Change { none, attach, detach };
    Change change = Change::none;
    // Comparing and setting the flag under one lock makes each crossing yield a single attach or
    // detach; further moves on the same side leave the change at none.
    const bool is_docked = app.state<DockState>().layout.with([&](DockLayout& l) {
        bool& docked = docked_flag(l, member);
        if (docked && !in_zone) change = Change::detach;
        if (!docked && in_zone) change = Change::attach;
        docked = in_zone;
        return docked;
    });
    if (change != Change::none && windows.exists(platform::k_main_window)) {
        if (change == Change::attach) {
            attach_child_window(app, platform::k_main_window, label);
        } else {
            detach_child_window(app, platform::k_main_window, label);
        }
    }
    emit_dock_zone_changed(app, member, in_zone, is_docked, false);
}

void dock_drag_end(App& app, DockWindowKind member) {
    const bool is_docked = app.state<DockState>().layout.with([&](DockLayout& l) {
        l.drag.reset();
        return docked_flag(l, member);
    });
    // The last move settled the docked flag, so the end only reports it; inZone is false here
    // because no drag is left.
    emit_dock_zone_changed(app, member, false, is_docked, true);
    reflow_docked_windows(app);
}

}  // namespace vorn::windows
