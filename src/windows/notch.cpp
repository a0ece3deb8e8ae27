/*
 * Finds a screen with a camera housing and puts a panel over it for short notifications. Monitors
 * are converted to logical screens measured from the bottom left, searched for a housing, and the
 * hit is converted back to top-left coordinates for placing the window. Notifications need the
 * window that create_notch_window builds, and without a housing none is built. A notification to
 * an absent window throws, while a change of its interactivity is skipped.
 */
#include "windows/notch.hpp"

#include "core/app.hpp"
#include "core/command_error.hpp"
#include "platform/main_thread_calls.hpp"
#include "platform/platform.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"
#include "windows/catalogue.hpp"
#include "windows/ignoring_failure.hpp"
#include "windows/panel.hpp"

#include <chrono>

namespace vorn::windows {
namespace {

// Used only for centring. The window's real width comes from its catalogue entry, so the two must
// agree for the panel to sit in the middle.
constexpr double k_panel_width = 400.0;
constexpr std::uint64_t k_default_duration_ms = 4000;
constexpr auto k_measure_limit = std::chrono::milliseconds(500);

platform::WindowOptions notch_window_options() {
    // The catalogue must list the notch label, because the lookup result is dereferenced directly.
    const auto& entry = *find_catalogue_entry(platform::k_notch_window);
    auto o = platform::window_options(platform::k_notch_window, page_for_route(entry.route));
    o.init_script = startup_script(entry.route);
    o.width = entry.width;
    o.height = entry.height;
    o.resizable = false;
    o.visible = false;
    o.transparent = true;
    o.decorations = false;
    o.always_on_top = true;
    o.content_protected = true;
    o.focus = false;
    return o;
}

}  // namespace

std::optional<NotchGeometry> detect_notch(const std::vector<NotchScreen>& screens) {
    if (screens.empty()) return std::nullopt;
    const double primary_height = screens.front().height;
    for (const auto& s : screens) {
        // Written as negated comparisons so that NaN is rejected along with zero and negative
        // values.
        if (!(s.safe_area_top > 0)) continue;
        if (!(s.top_left_width > 0)) continue;
        // A screen 1512 wide with areas of 660 on both sides leaves 192 for the housing.
        const double width = s.width - s.top_left_width - s.top_right_width;
        if (!(width > 0)) continue;
        // Flips y back to the top-left origin. With a primary height of 900, a screen 1080 high at
        // y 900 has its top at 900 - 1980 = -1080, above the primary.
        return NotchGeometry{s.x + s.top_left_width, primary_height - (s.y + s.height), width};
    }
    return std::nullopt;
}

std::vector<NotchScreen> notch_screens(const std::vector<platform::Monitor>& monitors) {
    std::vector<NotchScreen> screens;
    if (monitors.empty()) return screens;
    // Each monitor is divided by its own factor, and a factor of zero or less counts as 1.
    const auto logical = [](int pixels, double scale) { return pixels / (scale > 0 ? scale : 1.0); };
    const auto& primary = monitors.front();
    const double primary_height = logical(primary.size.height, primary.scale_factor);
    for (const auto& m : monitors) {
        NotchScreen s;
        s.x = logical(m.position.x, m.scale_factor);
        s.width = logical(m.size.width, m.scale_factor);
        s.height = logical(m.size.height, m.scale_factor);
        // Flipped: the bottom edge measured upwards from the primary screen's bottom.
        s.y = primary_height - (logical(m.position.y, m.scale_factor) + s.height);
        s.safe_area_top = m.safe_area_top;
        s.top_left_width = m.auxiliary_top_left_width;
        s.top_right_width = m.auxiliary_top_right_width;
        screens.push_back(s);
    }
    return screens;
}

std::optional<NotchGeometry> detect_notch(App& app) {
    auto& windows = app.platform().windows();
    auto measured = platform::call_on_main_thread_within(
        app.platform().main_thread(), k_measure_limit, [&windows] { return detect_notch(notch_screens(windows.monitors())); });
    // The outer optional is empty when the wait ran out, the inner one when no screen qualifies;
    // both become none here.
    return measured.value_or(std::nullopt);
}

void create_notch_window(App& app) {
    const auto notch = detect_notch(app);
    if (!notch) return;
    auto& windows = app.platform().windows();
    // A failed creation is logged and not passed on, so the caller continues without a notch
    // panel.
    try {
        windows.create(notch_window_options());
    } catch (const std::exception& e) {
        support::logger("app_lib")->error("Failed to create notch window: {}", e.what());
        return;
    }
    auto& main_thread = app.platform().main_thread();
    // A housing at x 660 that is 192 wide has its centre at 756, which puts the panel's left edge
    // at 556.
    const double x = notch->x + notch->width * 0.5 - k_panel_width / 2;
    const double y = notch->y;
    // The posted tasks may run after this function has returned, so they copy x and y and refer
    // only to the window system. They are posted in the order place, show, ignore clicks.
    platform::post_to_main_thread(main_thread, [&windows, x, y] {
        ignoring_failure([&] { windows.set_position(platform::k_notch_window, x, y); });
    });
    make_window_transparent(app, platform::k_notch_window);
    make_floating_panel(app, platform::k_notch_window);
    platform::post_to_main_thread(main_thread, [&windows] {
        ignoring_failure([&] { windows.show(platform::k_notch_window); });
    });
    platform::post_to_main_thread(main_thread, [&windows] {
        ignoring_failure([&] { windows.set_ignore_cursor_events(platform::k_notch_window, true); });
    });
}

void show_notch_notification(App& app, const std::string& message, const std::string& notif_type,
                             std::optional<std::uint64_t> duration_ms) {
    const std::uint64_t duration = duration_ms.value_or(k_default_duration_ms);
    // Checked before the payload is built, so a caller learns that there is no panel to show the
    // message.
    if (!app.platform().windows().exists(platform::k_notch_window)) throw CommandError("notch window not available");
    nlohmann::ordered_json payload;
    payload["message"] = message;
    payload["notifType"] = notif_type;
    payload["durationMs"] = duration;
    app.emit_to(platform::k_notch_window, "notch:notification", payload);
}

void set_notch_interactive(App& app, bool interactive) {
    auto& windows = app.platform().windows();
    if (!windows.exists(platform::k_notch_window)) return;
    try {
        // The platform call has the opposite sense: an interactive panel is one that does not
        // ignore the cursor.
        windows.set_ignore_cursor_events(platform::k_notch_window, !interactive);
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
}

}  // namespace vorn::windows
