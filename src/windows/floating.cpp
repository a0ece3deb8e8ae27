/*
 * Brings a new floating window on screen and keeps it placed when its size changes later.
 * Finishing places and styles the window before the first show, then installs its handlers, runs
 * the caller's last step and announces it. The resize handler reads the docked flags in DockState
 * to choose between laying out the whole stack and moving one window.
 */
#include "windows/floating.hpp"

#include "core/app.hpp"
#include "dock_preferences/dock_preferences.hpp"
#include "platform/platform.hpp"
#include "windows/dock.hpp"
#include "windows/dock_state.hpp"
#include "windows/ignoring_failure.hpp"
#include "windows/panel.hpp"
#include "windows/placement.hpp"
#include "windows/visibility.hpp"
#include "windows/window_manager.hpp"

namespace vorn::windows {
namespace {

// Labels outside the stack give false, which sends them to the work-area branch of the resize
// handler.
bool docked_now(App& app, const std::string& label) {
    const auto kind = dock_window_kind(label);
    if (!kind) return false;
    return app.state<DockState>().layout.with([&](DockLayout& l) {
        switch (*kind) {
            case DockWindowKind::context: return l.context;
            case DockWindowKind::input: return l.input;
            case DockWindowKind::listen: return l.listen;
        }
        return false;
    });
}

}  // namespace

void keep_placed_on_resize(App& app, const std::string& label) {
    // The handler runs after this call has returned, so it holds its own copy of the label, while
    // app must outlive it.
    app.state<WindowManager>().install_handler(label, [&app, label](const platform::WindowEvent& event) {
        if (event.kind != platform::WindowEventKind::resized) return;
        auto& windows = app.platform().windows();
        if (!windows.exists(label) || !is_window_visible(app, label)) return;
        if (docked_now(app, label)) {
            ignoring_failure([&] { reflow_docked_windows(app); });
        } else {
            keep_in_work_area(windows, label);
        }
    });
}

void finish_floating_window(App& app, const std::string& label, std::optional<LogicalPoint> position,
                            const std::function<void()>& last_step, bool announce) {
    auto& windows = app.platform().windows();
    if (position) ignoring_failure([&] { windows.set_position(label, position->x, position->y); });
    make_window_transparent(app, label);
    make_floating_panel(app, label);
    // The stored taskbar presence again: it never fails, and keeps the app out
    // of the taskbar when the user took it out.
    dock_preferences::apply_dock_visibility(app);
    ignoring_failure([&] { windows.show(label); });
    refresh_panel_on_focus(app, label);
    keep_placed_on_resize(app, label);
    ignoring_failure([&] { windows.show(label); });
    // Runs once the window is shown and is not guarded: an exception from it leaves this function
    // before the announcement.
    if (last_step) last_step();
    if (announce) emit_window_visibility(app, label, true);
}

}  // namespace vorn::windows
