#pragma once

#include "windows/dock.hpp"
#include "windows/dock_state.hpp"

namespace vorn::windows {

// The member's page reports the pointer in physical screen pixels; these run
// on the main thread. A drag close to "main" docks the window, a drag away
// from it sets the window free; every accepted step tells the HUB with
// "dock-zone-changed".
void dock_drag_start(App& app, DockWindowKind member, double mouse_x, double mouse_y);
void dock_drag_move(App& app, DockWindowKind member, double mouse_x, double mouse_y);
void dock_drag_end(App& app, DockWindowKind member);

// The dragged window at (x, y) touches "main" grown by 50 pixels on each side.
bool in_docking_zone(double x, double y, const DockDrag& drag);

}  // namespace vorn::windows
