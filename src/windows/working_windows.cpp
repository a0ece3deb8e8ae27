/*
 * Opens the docked windows and the overlays in two steps. The first runs on the main thread, where
 * an existing window is shown again or a new one is built and claimed; the second, posted only for
 * a new one, finishes it. The claim in WindowManager ties them together: whoever gets it finishes
 * the window, and later opens only show it. A window built but left unclaimed by a failure is
 * finished in place by the next open.
 */
#include "windows/working_windows.hpp"

#include "core/app.hpp"
#include "platform/main_thread_calls.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"
#include "windows/catalogue.hpp"
#include "windows/visibility.hpp"
#include "windows/window_manager.hpp"

#include <algorithm>

namespace vorn::windows {
namespace {

auto log() { return support::logger("vorn::windows"); }

constexpr double k_practice_default_height = 760.0;
constexpr double k_practice_min_height = 720.0;
constexpr double k_practice_max_height = 800.0;
constexpr double k_practice_bottom_margin = 66.0;

platform::WindowOptions options_for(const std::string& label) {
    return floating_window_options(*find_catalogue_entry(label));
}

// On the main thread. True when it built the window, whose finishing task the
// caller posts.
bool show_or_build_docked(App& app, DockWindowKind member) {
    hide_secondary_windows(app);
    // Whatever an overlay displaced is no longer hidden by it once a docked
    // window is shown beside it.
    forget_overlay_memory(app);
    auto& windows = app.platform().windows();
    const std::string label(dock_window_label(member));
    if (windows.exists(label)) {
        // A successful claim means the window exists but was not finished, for example because
        // posting its task failed. Finishing it then replaces the show and redock below.
        if (app.state<WindowManager>().claim_finishing(label)) {
            finish_docked_window(app, member);
            return false;
        }
        show_and_focus(app, label);
        if (member == DockWindowKind::listen) {
            redock_listen_on_reopen(app);
        } else {
            redock_input_on_reopen(app);
        }
        emit_window_visibility(app, label, true);
        return false;
    }
    windows.create(options_for(label));
    // Claimed before the task is posted, so an open that comes in between finds the claim taken
    // and does not finish the window a second time.
    app.state<WindowManager>().claim_finishing(label);
    return true;
}

// Returns true when it built the window and the caller must post its finishing task. Opening help
// while it is visible hides it; the other overlays are prepared and shown again.
bool show_or_build_overlay(App& app, OverlayKind kind) {
    auto& windows = app.platform().windows();
    const std::string label(overlay_label(kind));
    if (windows.exists(label)) {
        if (kind == OverlayKind::help && is_window_visible(app, label)) {
            hide_overlay_window(app, kind);
            return false;
        }
        prepare_overlay_window(app, kind);
        if (windows.exists(label)) {
            // Built earlier, but its preparation failed before it was finished.
            if (app.state<WindowManager>().claim_finishing(label)) {
                finish_overlay_window(app, kind);
                return false;
            }
            show_and_focus(app, label);
        }
        emit_window_visibility(app, label, true);
        return false;
    }
    auto options = options_for(label);
    // Practice does not keep its catalogue height, since the space left below main depends on the
    // monitor and on where main stands.
    if (kind == OverlayKind::practice) options.height = practice_window_height(app);
    windows.create(options);
    // A failure here leaves the window hidden and unclaimed: the next open finishes it.
    prepare_overlay_window(app, kind);
    app.state<WindowManager>().claim_finishing(label);
    return true;
}

// Gives the claim back when posting throws, since the task that would have used it will not run.
// The next open can then claim the window and finish it in place.
void post_finishing(App& app, const std::string& label, std::function<void()> task) {
    try {
        app.platform().main_thread().post(std::move(task));
    } catch (const std::exception& e) {
        app.state<WindowManager>().release_finishing(label);
        throw CommandError(e.what());
    }
}

// `app` is held by reference across the suspension, so it must outlive the coroutine.
boost::asio::awaitable<void> show_docked(App& app, DockWindowKind member) {
    auto work = [&app, member] { return show_or_build_docked(app, member); };
    const bool built = co_await platform::call_on_main_thread(app.platform().main_thread(), work);
    if (built) post_finishing(app, std::string(dock_window_label(member)), [&app, member] { finish_docked_window(app, member); });
}

boost::asio::awaitable<void> show_overlay(App& app, OverlayKind kind) {
    auto work = [&app, kind] { return show_or_build_overlay(app, kind); };
    const bool built = co_await platform::call_on_main_thread(app.platform().main_thread(), work);
    if (built) post_finishing(app, std::string(overlay_label(kind)), [&app, kind] { finish_overlay_window(app, kind); });
}

}  // namespace

boost::asio::awaitable<void> show_listen_window(App& app) { return show_docked(app, DockWindowKind::listen); }
boost::asio::awaitable<void> show_input_window(App& app) { return show_docked(app, DockWindowKind::input); }
boost::asio::awaitable<void> show_panel_window(App& app) { return show_overlay(app, OverlayKind::panel); }
boost::asio::awaitable<void> show_notes_window(App& app) { return show_overlay(app, OverlayKind::notes); }
boost::asio::awaitable<void> open_practice_window(App& app) { return show_overlay(app, OverlayKind::practice); }
boost::asio::awaitable<void> open_help_window(App& app) { return show_overlay(app, OverlayKind::help); }

double practice_window_height(App& app) {
    auto& windows = app.platform().windows();
    if (!windows.exists(platform::k_main_window)) return k_practice_default_height;
    try {
        const auto monitor = windows.current_monitor(platform::k_main_window);
        if (!monitor) return k_practice_default_height;
        const auto pos = windows.outer_position(platform::k_main_window);
        const auto size = windows.outer_size(platform::k_main_window);
        const double s = monitor->scale_factor;
        const bool has_work_area = monitor->work_size.height > 0;
        const double monitor_bottom = has_work_area ? (monitor->work_position.y + monitor->work_size.height) / s
                                                    : (monitor->position.y + monitor->size.height) / s;
        const double main_bottom = (pos.y + static_cast<double>(size.height)) / s;
        const double free_height = monitor_bottom - main_bottom;
        // The floor wins over the free space. At scale 2, a work area ending at 2000 px and main
        // ending at 220 px leave 1000 - 110 = 890; less 66 that is 824, cut to 800. With 700 free,
        // 634 is raised to 720.
        return std::min(std::max(free_height - k_practice_bottom_margin, k_practice_min_height), k_practice_max_height);
    } catch (const std::exception&) {
        return k_practice_default_height;
    }
}

// Unlike an overlay, a docked window is given a starting position. A docking failure is only
// logged, and the focus is still tried, so the user gets a usable window even when it could not be
// docked.
void finish_docked_window(App& app, DockWindowKind member) {
    const std::string label(dock_window_label(member));
    finish_floating_window(
        app, label, initial_docked_position(app, member),
        [&app, member, &label] {
            try {
                dock_window(app, member);
            } catch (const std::exception& e) {
                log()->error("Failed to dock {} window: {}", label, e.what());
            }
            // The user opened it to use it: it takes the keyboard.
            try {
                app.platform().windows().focus(label);
            } catch (const std::exception&) {
            }
        },
        true);
}

// No position is passed because both paths above run prepare_overlay_window first, which has
// already centred the overlay. A failed focus is ignored, and the window is still attached to main
// if main exists.
void finish_overlay_window(App& app, OverlayKind kind) {
    const std::string label(overlay_label(kind));
    finish_floating_window(
        app, label, std::nullopt,
        [&app, &label] {
            try {
                app.platform().windows().focus(label);
            } catch (const std::exception&) {
            }
            if (app.platform().windows().exists(platform::k_main_window))
                attach_child_window(app, platform::k_main_window, label);
        },
        true);
}

}  // namespace vorn::windows
