/*
 * Opens detached note windows and the brightness strip, reusing a window that already exists. Each
 * opening coroutine awaits one main-thread task that either shows the existing window or creates
 * it, and that reports which of the two happened. Only a newly built window gets a second posted
 * task, which places, styles and shows it. Failures to create a window or to post that task reach
 * the caller as CommandError, while failed show, focus and move calls are ignored.
 */
#include "windows/note_windows.hpp"

#include "core/app.hpp"
#include "platform/main_thread_calls.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "platform/window_labels.hpp"
#include "support/text.hpp"
#include "windows/catalogue.hpp"
#include "windows/dock.hpp"
#include "windows/ignoring_failure.hpp"
#include "windows/panel.hpp"
#include "windows/placement.hpp"

namespace vorn::windows {
namespace {

constexpr std::string_view k_brightness = platform::k_hub_brightness_window;

platform::WindowOptions detached_note_options(const std::string& note_id, const std::optional<std::string>& title,
                                              std::optional<double> width, std::optional<double> height) {
    const auto& entry = *find_catalogue_entry(platform::k_detached_note_window_prefix);
    // The id reaches the page through its address and a script: encoded, so
    // no id can end the script's string.
    const std::string route = std::string(entry.route) + support::percent_encode_component(note_id);
    platform::WindowOptions o = floating_window_options(entry);
    // The label drops the characters that the route encodes: the id "a b" gives a label ending in
    // "ab" and a route ending in "a%20b", so the page still gets the whole id.
    o.label = detached_note_label(note_id);
    o.url = page_for_route(route);
    o.init_script = startup_script(route);
    o.title = title.value_or(std::string(entry.title));
    o.width = width.value_or(entry.width);
    o.height = height.value_or(entry.height);
    o.resizable = true;
    // Shown by its finishing task, once it is placed.
    o.visible = false;
    return o;
}

// Centred in the work area of the HUB's monitor (or its own), shrunk to it
// where it is larger.
void place_detached_note(platform::WindowSystem& windows, const std::string& label) {
    // One guard covers the whole sequence: a failed reading skips the remaining steps, and the
    // finishing task still goes on to show the note.
    ignoring_failure([&] {
        const auto area =
            work_area_of(windows, windows.exists(platform::k_main_window) ? platform::k_main_window : label);
        if (!area) return;
        const LogicalRect frame = window_frame(windows, label);
        // In an area at (0, 25) of 1440 x 875, a 600 x 700 note is first centred at (420, 112.5).
        const LogicalRect fitted = fit_in_area({area->x + (area->width - frame.width) * 0.5,
                                                area->y + (area->height - frame.height) * 0.5, frame.width,
                                                frame.height},
                                               *area);
        // The half point of tolerance keeps rounding in the scale conversion from causing a
        // resize; only a real shrink does.
        if (fitted.width < frame.width - 0.5 || fitted.height < frame.height - 0.5)
            windows.set_size(label, fitted.width, fitted.height);
        windows.set_position(label, fitted.x, fitted.y);
    });
}

// Placing comes before showing so that the note does not jump on screen, and focus comes last
// because it is meant for a visible window.
void finish_detached_note_window(App& app, const std::string& label) {
    auto& windows = app.platform().windows();
    place_detached_note(windows, label);
    make_window_transparent(app, label);
    ignoring_failure([&] { windows.show(label); });
    ignoring_failure([&] { windows.focus(label); });
}

void finish_hub_brightness_window(App& app, double center_y, double right_x) {
    const std::string label(k_brightness);
    // The last step runs inside this call, so holding the local label by reference is enough. It
    // attaches the strip after it is shown, and only while main exists.
    finish_floating_window(
        app, label, hub_brightness_position(app, center_y, right_x),
        [&app, &label] {
            if (app.platform().windows().exists(platform::k_main_window))
                attach_child_window(app, platform::k_main_window, label);
        },
        false);
}

// Covers the posting itself, turning its failure into the error type that the commands throw.
void post_or_fail(App& app, std::function<void()> task) {
    try {
        platform::post_to_main_thread(app.platform().main_thread(), std::move(task));
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
}

}  // namespace

std::string detached_note_label(std::string_view note_id) {
    std::string label = platform::k_detached_note_window_prefix;
    for (const char c : note_id) {
        // Compares plain ASCII ranges, so the result does not depend on the locale and the bytes
        // of UTF-8 letters are dropped. "a/b_1" gives "detached-note-ab_1".
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (kept) label += c;
    }
    return label;
}

// The strings are taken by value so that they live in the coroutine's frame while it is suspended.
boost::asio::awaitable<void> open_detached_note_window(App& app, std::string note_id, std::optional<std::string> title,
                                                       std::optional<double> width, std::optional<double> height) {
    const std::string label = detached_note_label(note_id);
    // The references point into that frame and stay valid because the coroutine waits for this
    // task's result before going on.
    auto work = [&app, &label, &note_id, &title, width, height] {
        auto& windows = app.platform().windows();
        // The check and the creation share one main-thread task, so two quick openings of the same
        // note cannot both build a window.
        if (windows.exists(label)) {
            ignoring_failure([&] { windows.show(label); });
            ignoring_failure([&] { windows.focus(label); });
            return false;
        }
        try {
            windows.create(detached_note_options(note_id, title, width, height));
        } catch (const std::exception& e) {
            throw CommandError(e.what());
        }
        return true;
    };
    const bool built = co_await platform::call_on_main_thread(app.platform().main_thread(), work);
    // The finishing task can outlast the coroutine, so it takes its own copy of the label.
    if (built) post_or_fail(app, [&app, label] { finish_detached_note_window(app, label); });
}

boost::asio::awaitable<void> open_hub_brightness_window(App& app, double center_y, double right_x) {
    auto work = [&app, center_y, right_x] {
        auto& windows = app.platform().windows();
        const std::string label(k_brightness);
        if (windows.exists(label)) {
            // Without a position the strip stays where it was and is still shown.
            if (auto at = hub_brightness_position(app, center_y, right_x))
                ignoring_failure([&] { windows.set_position(label, at->x, at->y); });
            ignoring_failure([&] { windows.show(label); });
            return false;
        }
        try {
            windows.create(floating_window_options(*find_catalogue_entry(label)));
        } catch (const std::exception& e) {
            throw CommandError(e.what());
        }
        return true;
    };
    const bool built = co_await platform::call_on_main_thread(app.platform().main_thread(), work);
    if (built) post_or_fail(app, [&app, center_y, right_x] { finish_hub_brightness_window(app, center_y, right_x); });
}

std::optional<LogicalPoint> hub_brightness_position(App& app, double center_y, double right_x) {
    auto& windows = app.platform().windows();
    if (!windows.exists(platform::k_main_window)) return std::nullopt;
    try {
        const double s = windows.scale_factor(platform::k_main_window);
        const auto pos = windows.outer_position(platform::k_main_window);
        // The corner is in physical pixels and is divided by the scale before the logical values
        // are added. At scale 2, a corner at (200, 100), a right edge of 300 and a centre of 60
        // give (410, 90); the 20 is half the strip's height.
        return LogicalPoint{pos.x / s + right_x + 10.0, pos.y / s + center_y - 20.0};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vorn::windows
