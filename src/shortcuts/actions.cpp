/*
 * Carries out the action behind a global shortcut. `on_global_shortcut` picks it by the kind in
 * the context: docked windows and overlays are toggled by whether they are visible now, hides run
 * at once, and shows run as coroutines on the app's runtime, with their failures logged there. Two
 * pieces of state outlive a key press: the record of windows hidden by "hide", and a flag that
 * holds a screen analysis request until it is taken.
 */
#include "shortcuts/actions.hpp"

#include "core/app.hpp"
#include "cursor_private/status_and_toggle.hpp"
#include "platform/platform.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "windows/overlays.hpp"
#include "windows/visibility.hpp"
#include "windows/working_windows.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace vorn::shortcuts {
namespace {

auto log() { return support::logger("vorn::shortcuts"); }

// A flag and not a count: several requests before the next take are answered as one. It is atomic
// so that setting and taking need no common thread.
std::atomic<bool> g_pending_screen_analysis{false};

// `failure` must not be null, as rethrowing a null exception_ptr is undefined;
// `log_shortcut_action` tests it first.
std::string text_of(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Turns a throw into a value, so a direct hide can report through the same `log_shortcut_action`
// as the coroutines. Null means success.
template <class Fn>
std::exception_ptr result_of(Fn&& fn) {
    try {
        fn();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// A window that does not exist counts as not shown, so the toggles take the show path for it.
bool shown(App& app, const std::string& label) {
    return app.platform().windows().exists(label) && windows::is_window_visible(app, label);
}

// A show through the window manager, on the runtime; the handler never waits for it.
void spawn_show(App& app, std::string kind, boost::asio::awaitable<void> (*show)(App&)) {
    // The lambda captures nothing and takes everything as parameters, because those are kept in
    // the coroutine frame, while captures would die with the closure when `spawn_show` returns.
    // `kind` is therefore by value; `app` is only a reference and must outlive the task.
    auto task = [](App& app, std::string kind, boost::asio::awaitable<void> (*show)(App&)) -> boost::asio::awaitable<void> {
        std::exception_ptr failure;
        try {
            co_await show(app);
        } catch (...) {
            failure = std::current_exception();
        }
        log_shortcut_action(kind, failure);
    };
    app.runtime().spawn(task(app, std::move(kind), show));
}

// Expects the pending flag to be set already. A failed show is kept until the event is sent and is
// then logged under "context".
void spawn_analyze_screen(App& app) {
    auto task = [](App& app) -> boost::asio::awaitable<void> {
        std::exception_ptr failure;
        try {
            co_await windows::show_input_window(app);
        } catch (...) {
            failure = std::current_exception();
        }
        // Sent whatever the show gave: the flag reaches the window when it loads anyway.
        app.emit_to(platform::k_input_window, "ask:analyze-screen");
        log_shortcut_action("context", failure);
    };
    app.runtime().spawn(task(app));
}

void spawn_cursor_private(App& app) {
    auto task = [](App& app) -> boost::asio::awaitable<void> {
        try {
            // The new status reaches the windows through the cursor's own change callback.
            co_await cursor_private::toggle_private_cursor(app);
        } catch (const std::exception& e) {
            log()->warn("Private cursor shortcut failed: {}", e.what());
        }
    };
    // Returns without waiting for the toggle, so a failure can only be seen in the log.
    app.runtime().spawn(task(app));
}

// X11 has no application-wide hide: every visible window of ours is hidden,
// and the same ones are shown again where they were, in the same stacking
// order, the top one with the focus. Announces nothing, so the HUB and the
// overlay memory still describe what comes back.
void toggle_app_visibility(App& app, HideState& state) {
    auto& windows = app.platform().windows();
    state.app.with([&](HiddenApp& record) {
        // The record alone decides the direction. A press hides while it says not hidden and
        // restores otherwise, whatever is on screen.
        if (!record.hidden) {
            std::vector<HiddenWindow> hidden;
            try {
                for (const auto& label : windows.stacking_order()) {
                    // Windows that were already hidden are left out of the record, so the next
                    // press does not bring them up.
                    if (!windows.is_visible(label)) continue;
                    // The position is read while the window is still shown, and the window is
                    // recorded only after its hide succeeded, so the list holds just what this
                    // press has hidden.
                    const auto at = windows.outer_position(label);
                    windows.hide(label);
                    hidden.push_back({label, at.x, at.y});
                }
            } catch (const std::exception& e) {
                log()->warn("Shortcut 'hide': failed to toggle app visibility: {}", e.what());
                // Undoes a partial hide. Each window has its own try, so one that cannot be shown
                // does not keep the others hidden. The record stays untouched, and the next press
                // tries to hide again.
                for (const auto& w : hidden) {
                    try {
                        if (windows.exists(w.label)) windows.show(w.label);
                    } catch (const std::exception&) {
                    }
                }
                return;
            }
            // Also set when no window was visible; the next press then finds an empty list and
            // only clears the mark.
            record.hidden = true;
            record.windows = std::move(hidden);
            return;
        }
        // "main" first: moving it carries its children along, which then go
        // to their own places.
        std::vector<HiddenWindow> order = record.windows;
        // Reorders a copy, since `record.windows` must keep the stacking order for the shows
        // below. With A, main, B recorded, the moves go main, A, B and the shows go A, main, B.
        std::stable_partition(order.begin(), order.end(),
                              [](const HiddenWindow& w) { return w.label == platform::k_main_window; });
        // All moves come before the first show, so the windows reappear in their places instead of
        // jumping there.
        for (const auto& w : order) {
            try {
                if (windows.exists(w.label)) windows.set_physical_position(w.label, w.x, w.y);
            } catch (const std::exception&) {
                // Shown where the window system has it.
            }
        }
        std::string top;
        // An entry is erased only once its window is shown or found to be gone, so the record
        // lists what is still to be restored. If the second of three shows throws, two entries
        // remain and the next press starts with them.
        while (!record.windows.empty()) {
            const std::string label = record.windows.front().label;
            try {
                if (windows.exists(label)) {
                    windows.show(label);
                    // Overwritten by every show, so it ends as the last window shown, which is the
                    // top one.
                    top = label;
                }
            } catch (const std::exception& e) {
                log()->warn("Shortcut 'hide': failed to toggle app visibility: {}", e.what());
                return;  // still hidden: the next press shows the rest
            }
            record.windows.erase(record.windows.begin());
        }
        record.hidden = false;
        // Empty when none of the recorded windows exists any more. A failed focus is ignored, as
        // the windows are already back.
        if (!top.empty()) {
            try {
                windows.focus(top);
            } catch (const std::exception&) {
            }
        }
    });
}

void toggle_docked(App& app, const std::string& kind, const std::string& label,
                   boost::asio::awaitable<void> (*show)(App&)) {
    // Runs on both paths and before the visibility test, so the test sees the state after the
    // secondary windows are hidden.
    windows::hide_secondary_windows(app);
    if (shown(app, label)) {
        log_shortcut_action(kind, result_of([&] { windows::hide_docked_window(app, label); }));
    } else {
        spawn_show(app, kind, show);
    }
}

// Unlike `toggle_docked`, this leaves the secondary windows as they are.
void toggle_overlay(App& app, const std::string& kind, windows::OverlayKind overlay,
                    boost::asio::awaitable<void> (*show)(App&)) {
    if (shown(app, std::string(windows::overlay_label(overlay)))) {
        log_shortcut_action(kind, result_of([&] { windows::hide_overlay_window(app, overlay); }));
    } else {
        spawn_show(app, kind, show);
    }
}

}  // namespace

void on_global_shortcut(const ShortcutContext& context, App& app, platform::HotKeyEvent event) {
    // A key press sends both events; acting on the release as well would undo each toggle at once.
    if (event == platform::HotKeyEvent::released) return;
    const std::string& kind = context.kind;
    log()->info("🔥 Shortcut triggered: {}", kind);
    if (kind == "listen") {
        toggle_docked(app, kind, platform::k_listen_window, &windows::show_listen_window);
    } else if (kind == "answer") {
        toggle_docked(app, kind, platform::k_input_window, &windows::show_input_window);
    } else if (kind == "panel") {
        toggle_overlay(app, kind, windows::OverlayKind::panel, &windows::show_panel_window);
    } else if (kind == "notes") {
        toggle_overlay(app, kind, windows::OverlayKind::notes, &windows::show_notes_window);
    } else if (kind == "context") {
        windows::hide_secondary_windows(app);
        // Set before the task is spawned, so the request is already there if the input window
        // loads while the show is running.
        set_pending_screen_analysis();
        spawn_analyze_screen(app);
    } else if (kind == "hide") {
        // The only kind that uses `context.hide`, which must therefore point to a state here.
        toggle_app_visibility(app, *context.hide);
    } else if (kind == "opacity") {
        app.emit("toggle-background-opacity");
    } else if (kind == "opacity_up") {
        emit_opacity_adjustment(app, 10);
    } else if (kind == "opacity_down") {
        emit_opacity_adjustment(app, -10);
    } else if (kind == "cursor_private") {
        spawn_cursor_private(app);
    }
}

// The step is a signed change and not a new opacity: the two shortcuts send 10 and -10.
void emit_opacity_adjustment(App& app, std::int32_t step) {
    app.emit("adjust-background-opacity", nlohmann::ordered_json(step));
}

// A null `failure` means success and logs nothing, so callers can pass their result without
// testing it.
void log_shortcut_action(const std::string& kind, std::exception_ptr failure) {
    if (failure) log()->warn("Shortcut '{}' action failed: {}", kind, text_of(failure));
}

// The release store pairs with the acquire in the take: a thread that sees the flag also sees what
// was written before it was set.
void set_pending_screen_analysis() { g_pending_screen_analysis.store(true, std::memory_order_release); }

// Reads and clears in one step, so when two callers race, only one gets true for a request.
bool take_pending_screen_analysis() { return g_pending_screen_analysis.exchange(false, std::memory_order_acq_rel); }

}  // namespace vorn::shortcuts
