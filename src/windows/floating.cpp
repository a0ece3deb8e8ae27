#include "windows/floating.hpp"

#include "core/app.hpp"
#include "dock_preferences/dock_preferences.hpp"
#include "platform/platform.hpp"
#include "windows/ignoring_failure.hpp"
#include "windows/panel.hpp"
#include "windows/visibility.hpp"

namespace vorn::windows {
namespace {

}  // namespace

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
    ignoring_failure([&] { windows.show(label); });
    if (last_step) last_step();
    if (announce) emit_window_visibility(app, label, true);
}

}  // namespace vorn::windows
