/*
 * Gives windows their floating-panel look and behaviour through the platform's window system.
 * Calls that touch a window go through if_window, which passes over a missing label and turns a
 * thrown exception into a debug log line, so callers get no sign of failure. make_floating_panel
 * records the label in WindowManager, and reapply_panel_space_behavior works only on labels
 * recorded there, so the conversion has to come first.
 */
#include "windows/panel.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"
#include "windows/window_manager.hpp"

namespace vorn::windows {
namespace {

auto log() { return support::logger("vorn::windows"); }

constexpr double k_solid_grey = 245.0 / 255.0;

template <class Fn>
void if_window(App& app, const std::string& label, Fn&& fn) {
    auto& windows = app.platform().windows();
    if (!windows.exists(label)) return;
    try {
        fn(windows);
    } catch (const std::exception& e) {
        log()->debug("[panel] {} on {} failed: {}", "window call", label, e.what());
    }
}

}  // namespace

void make_floating_panel(App& app, const std::string& label) {
    if_window(app, label, [&](platform::WindowSystem& w) {
        w.make_floating_panel(label);
        // Reached only when the conversion did not throw, so a failed one leaves the label
        // unregistered.
        app.state<WindowManager>().register_panel(label);
    });
}

void make_window_transparent(App& app, const std::string& label) {
    if_window(app, label, [&](platform::WindowSystem& w) { w.make_transparent(label); });
}

void set_solid_window_background(App& app, const std::string& label) {
    if_window(app, label, [&](platform::WindowSystem& w) { w.set_solid_background(label, k_solid_grey, k_solid_grey, k_solid_grey); });
}

void reapply_panel_space_behavior(App& app, const std::string& label) {
    if (!app.state<WindowManager>().is_panel(label)) {
        log()->error("Failed to reapply Space behavior to panel '{}': {}", label, "PanelNotFound");
        return;
    }
    if_window(app, label, [&](platform::WindowSystem& w) { w.reapply_space_behavior(label); });
}

void refresh_panel_on_focus(App& app, const std::string& label) {
    // Each call adds one more handler for the label, so call it once per window. The label is
    // captured by copy because the handler outlives this call.
    app.state<WindowManager>().install_handler(label, [&app, label](const platform::WindowEvent& event) {
        if (event.kind != platform::WindowEventKind::focus_changed) return;
        make_window_transparent(app, label);
        reapply_panel_space_behavior(app, label);
    });
}

void fix_main_window(App& app) {
    make_window_transparent(app, platform::k_main_window);
    reapply_panel_space_behavior(app, platform::k_main_window);
}

}  // namespace vorn::windows
