/*
 * Keeps one overlay at a time below main and brings back the docked windows it displaced when it
 * closes. Preparing an overlay hides the other overlays and the docked windows, records in
 * OverlayMemory which docked ones were visible, and places the overlay without showing it. Hiding
 * the overlay takes that record, shows those windows again and lays out the stack. Hiding the
 * secondary windows drops the record instead, so nothing comes back later.
 */
#include "windows/overlays.hpp"

#include "core/app.hpp"
#include "capture/screen_watch_state.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "platform/window_labels.hpp"
#include "windows/catalogue.hpp"
#include "windows/dock.hpp"
#include "windows/ignoring_failure.hpp"
#include "windows/overlay_memory.hpp"
#include "windows/placement.hpp"
#include "windows/visibility.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorn::windows {
namespace {

constexpr std::array k_overlays{OverlayKind::panel, OverlayKind::notes, OverlayKind::help, OverlayKind::practice};
// The order listen, context, input is shared with flags_of and visible_now, which are matched by
// index; changing one alone would hide or restore the wrong window.
constexpr std::array<const char*, 3> k_docked{platform::k_listen_window, platform::k_context_window,
                                               platform::k_input_window};

bool shown(App& app, const std::string& label) {
    return app.platform().windows().exists(label) && is_window_visible(app, label);
}

std::array<bool, 3> flags_of(const OverlayRecall& m) { return {m.listen_visible, m.context_visible, m.input_visible}; }

// The shortest each overlay may be made to stay clear of the HUB: Notes keeps
// its resize minimum and Practice its own, so Practice is never shortened.
double shortest_beside_hub(OverlayKind kind) {
    switch (kind) {
        case OverlayKind::panel: return 400.0;
        case OverlayKind::notes: return 480.0;
        case OverlayKind::help: return 400.0;
        case OverlayKind::practice: return 720.0;
    }
    return 0.0;
}

// The height an overlay asks for: the settings panel and Help are never
// resized by the user, so one shortened beside the HUB gets its full height
// back where there is room for it.
double wanted_height(OverlayKind kind, std::string_view label, double current) {
    if (kind != OverlayKind::panel && kind != OverlayKind::help) return current;
    const auto* entry = find_catalogue_entry(label);
    // With a catalogue height of 700, a Help window cut to 450 asks for 700 again, and one at 800
    // keeps 800.
    return entry ? std::max(current, static_cast<double>(entry->height)) : current;
}

}  // namespace

std::string_view overlay_label(OverlayKind kind) {
    switch (kind) {
        case OverlayKind::panel: return platform::k_panel_window;
        case OverlayKind::notes: return platform::k_notes_window;
        case OverlayKind::help: return platform::k_help_window;
        case OverlayKind::practice: return platform::k_practice_window;
    }
    return "";
}

// Neither lays out the stack nor sends an event; hide_docked_window adds both. The screen watch is
// reset even when the input window no longer exists.
void hide_window(App& app, const std::string& label) {
    // The watch and a chat-frame capture end with the window they serve.
    if (label == platform::k_input_window && app.states().has<capture::ScreenWatchState>())
        capture::reset_screen_watch(app.state<capture::ScreenWatchState>());
    auto& windows = app.platform().windows();
    if (windows.exists(label)) ignoring_failure([&] { windows.hide(label); });
}

void hide_docked_window(App& app, const std::string& label) {
    hide_window(app, label);
    // Comes after the hide, so the layout is computed with this window already out of sight.
    reflow_docked_windows(app);
    emit_window_visibility(app, label, false);
}

void hide_secondary_windows(App& app) {
    auto& windows = app.platform().windows();
    bool hid_one = false;
    // Help is not in this list and stays as it is.
    for (const char* label : {platform::k_panel_window, platform::k_notes_window, platform::k_practice_window}) {
        if (!shown(app, label)) continue;
        ignoring_failure([&] { windows.hide(label); });
        emit_window_visibility(app, label, false);
        hid_one = true;
    }
    // When none of the three was shown the record is kept, for instance one that an open Help
    // overlay still needs for its close.
    if (hid_one) forget_overlay_memory(app);
}

void forget_overlay_memory(App& app) {
    // Clears the active flag too, so the next overlay records the docked windows afresh. The guard
    // lets callers go on if the state cannot be reached.
    ignoring_failure([&] { app.state<OverlayMemory>().memory.with([](OverlayRecall& m) { m = {}; }); });
}

void prepare_overlay_window(App& app, OverlayKind kind) {
    auto& windows = app.platform().windows();
    if (!windows.exists(platform::k_main_window)) throw CommandError("main window not found");
    // Main is measured before anything is hidden, so a failed reading leaves the windows and the
    // record unchanged.
    const double s = windows.scale_factor(platform::k_main_window);
    const auto main_pos = windows.outer_position(platform::k_main_window);
    const auto main_size = windows.outer_size(platform::k_main_window);

    for (auto other : k_overlays) {
        if (other == kind) continue;
        const std::string label(overlay_label(other));
        // Skipping overlays that are not shown keeps the others from announcing a change that did
        // not happen.
        if (!shown(app, label)) continue;
        ignoring_failure([&] { windows.hide(label); });
        emit_window_visibility(app, label, false);
    }

    // Read outside the lock: no window is touched while it is held.
    const std::array<bool, 3> visible_now{shown(app, platform::k_listen_window), shown(app, platform::k_context_window),
                                          shown(app, platform::k_input_window)};
    // If listen and input are visible when Notes opens, the record is true, false, true. If Help
    // follows, the docked windows are already hidden, and recording again would lose what has to
    // come back.
    const auto remembered = app.state<OverlayMemory>().memory.with([&](OverlayRecall& m) {
        // A second overlay in a row keeps what the first one displaced.
        if (!m.active) {
            m.listen_visible = visible_now[0];
            m.context_visible = visible_now[1];
            m.input_visible = visible_now[2];
            m.active = true;
        }
        return flags_of(m);
    });
    for (std::size_t i = 0; i < k_docked.size(); ++i) {
        const std::string label = k_docked[i];
        if (!windows.exists(label)) continue;
        ignoring_failure([&] { windows.hide(label); });
        // Each existing docked window is hidden, but the event goes out only for those on the
        // record.
        if (remembered[i]) emit_window_visibility(app, label, false);
    }

    const std::string label(overlay_label(kind));
    // The docked windows are displaced even when the overlay has no window yet; only sizing and
    // placing need one.
    if (!windows.exists(label)) return;
    // The overlay can be on a monitor with another scale than main, so each frame is divided by
    // its own factor before the two are combined.
    const double ts = windows.scale_factor(label);
    const auto size = windows.outer_size(label);
    const LogicalRect main{main_pos.x / s, main_pos.y / s, main_size.width / s, main_size.height / s};
    const double width = size.width / ts, current = size.height / ts;
    const double height = wanted_height(kind, label, current);
    // The fallback when no work area is known: centred under main with a gap of 10. Main at x 100,
    // 600 wide, puts a 400 wide overlay at x 200.
    LogicalRect frame{main.x + (main.width - width) * 0.5, main.bottom() + 10.0, width, height};
    if (auto area = work_area_of(windows, platform::k_main_window))
        frame = hang_clear_of(main, width, height, shortest_beside_hub(kind), 10.0, *area);
    // Height is applied when it grows or shrinks, width only when it was narrowed, and differences
    // within half a point count as rounding.
    if (std::abs(frame.height - current) > 0.5 || frame.width < width - 0.5)
        ignoring_failure([&] { windows.set_size(label, frame.width, frame.height); });
    ignoring_failure([&] { windows.set_position(label, frame.x, frame.y); });
}

double hide_overlay_window(App& app, OverlayKind kind) {
    auto& windows = app.platform().windows();
    const std::string label(overlay_label(kind));
    if (windows.exists(label)) {
        ignoring_failure([&] { windows.hide(label); });
        emit_window_visibility(app, label, false);
    }
    // Taking and clearing the record under one lock means a second close finds three false flags
    // and shows nothing.
    const auto taken = app.state<OverlayMemory>().memory.with([](OverlayRecall& m) {
        const auto flags = flags_of(m);
        m = {};
        return flags;
    });
    for (std::size_t i = 0; i < k_docked.size(); ++i) {
        const std::string docked = k_docked[i];
        // A remembered window that has been closed meanwhile is skipped, with no event for it.
        if (!taken[i] || !windows.exists(docked)) continue;
        ignoring_failure([&] { windows.show(docked); });
        emit_window_visibility(app, docked, true);
    }
    // Runs last so that the windows just shown are part of the layout, and its result is handed to
    // the caller.
    return reflow_docked_windows(app);
}

}  // namespace vorn::windows
