/*
 * Moves main with the pointer by keeping the distance between the pointer and the window's corner
 * fixed during a drag. The start stores that distance in HudDragState, each move subtracts it from
 * the pointer, and the end clears it. The stored optional doubles as the running flag, so a move
 * or an end without a start touches no window.
 */
#include "windows/hud_drag.hpp"

#include "core/app.hpp"
#include "core/command_error.hpp"
#include "platform/platform.hpp"
#include "platform/window_labels.hpp"
#include "windows/dock.hpp"
#include "windows/hud_drag_state.hpp"
#include "windows/ignoring_failure.hpp"
#include "windows/panel.hpp"

#include <cmath>
#include <limits>

namespace vorn::windows {
namespace {

void require_main(platform::WindowSystem& windows) {
    if (!windows.exists(platform::k_main_window)) throw CommandError("main window not found");
}

}  // namespace

int saturating_round(double value) {
    // NaN must go first: it compares false with both limits and would reach the cast, which C++
    // leaves undefined for values outside int. 3000000000.0 gives 2147483647 and -2.5 gives -3.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (rounded <= lowest) return std::numeric_limits<int>::min();
    if (rounded >= highest) return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

void hud_drag_start(App& app, double mouse_x, double mouse_y) {
    auto& windows = app.platform().windows();
    require_main(windows);
    const auto position = windows.outer_position(platform::k_main_window);
    // A pointer at x 250 over a window at 200 gives 50, so a later pointer at 400 moves the window
    // to 350.
    const HudDragOffset offset{mouse_x - position.x, mouse_y - position.y};
    app.state<HudDragState>().offset.with([&](std::optional<HudDragOffset>& o) { o = offset; });
}

void hud_drag_move(App& app, double mouse_x, double mouse_y) {
    const auto offset = app.state<HudDragState>().offset.with([](std::optional<HudDragOffset>& o) { return o; });
    if (!offset) return;
    auto& windows = app.platform().windows();
    require_main(windows);
    windows.set_physical_position(platform::k_main_window, saturating_round(mouse_x - offset->x),
                                  saturating_round(mouse_y - offset->y));
}

void hud_drag_end(App& app) {
    // Reading and clearing under one lock means a second end finds nothing running and skips the
    // layout.
    const bool was_dragging = app.state<HudDragState>().offset.with([](std::optional<HudDragOffset>& o) {
        const bool running = o.has_value();
        o.reset();
        return running;
    });
    // The docked stack moved along with the HUB: where the HUB was left, it
    // is laid out again within the work area (above the HUB at the bottom).
    if (was_dragging && app.platform().windows().exists(platform::k_main_window))
        ignoring_failure([&] { reflow_docked_windows(app); });
}

void apply_transparency(App& app) {
    if (app.platform().windows().exists(platform::k_main_window)) make_window_transparent(app, platform::k_main_window);
}

}  // namespace vorn::windows
