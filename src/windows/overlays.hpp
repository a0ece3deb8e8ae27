#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::windows {

// The overlays, numbered as the front-end and the shortcut handler name them.
enum class OverlayKind { panel = 0, notes = 1, help = 2, practice = 3 };

std::string_view overlay_label(OverlayKind kind);

// Everything below runs on the main thread.

// Hides the window when it exists; "input" first stops the screen watch
// (its frames and the pending manual capture go with it). Failures are
// ignored; nothing is announced.
void hide_window(App& app, const std::string& label);

// Hides "listen" or "input", re-lays out the docked windows, then announces
// the window hidden. Throws as the reflow does, and announces nothing then.
void hide_docked_window(App& app, const std::string& label);

// Hides whichever of "panel", "notes" and "practice" is visible and announces
// it. Hiding the overlay this way also forgets what it displaced (see
// forget_overlay_memory).
void hide_secondary_windows(App& app);

// Clears the overlay memory without showing anything. Called whenever a docked
// window comes back other than through hide_overlay_window, so the memory never
// holds a docked window hidden that the HUB shows open. A poisoned memory is
// left as it is.
void forget_overlay_memory(App& app);

// Before an overlay is shown: hides the other overlays, remembers and hides
// the docked windows, and centres the overlay 10 points below "main" (above it,
// or pushed into the work area, where it does not fit there). Throws
// CommandError ("main window not found", the poisoned-lock text) or the window
// system's error.
void prepare_overlay_window(App& app, OverlayKind kind);

// Hides the overlay, shows again the docked windows the overlays displaced,
// and reflows the stack. Gives the reflow's result; throws as the reflow does.
double hide_overlay_window(App& app, OverlayKind kind);

}  // namespace vorn::windows
