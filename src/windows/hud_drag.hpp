#pragma once

namespace vorn {
class App;
}

namespace vorn::windows {

// The HUD ("main") moved by a press on its own page. The page sends pointer
// positions in physical screen pixels; these run on the main thread and hold
// the state's lock only around the offset, never across a window call.
void hud_drag_start(App& app, double mouse_x, double mouse_y);
// Moves "main" so that the point it was grabbed by stays under the pointer;
// does nothing while no drag runs.
void hud_drag_move(App& app, double mouse_x, double mouse_y);
// Ends the drag; the docked stack is then laid out again within the work area.
void hud_drag_end(App& app);

// Rounds to the nearest whole number, halves away from zero, and keeps the
// result within the signed 32-bit range window positions use (NaN gives 0).
int saturating_round(double value);

// Makes "main" transparent again when it exists.
void apply_transparency(App& app);

}  // namespace vorn::windows
