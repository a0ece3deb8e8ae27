#pragma once

#include "windows/floating.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::windows {

// The members of the docked stack; each one's text is also its window label.
enum class DockWindowKind { context, input, listen };

std::string_view dock_window_label(DockWindowKind kind);
// Exactly "context", "input" or "listen"; anything else is none.
std::optional<DockWindowKind> dock_window_kind(std::string_view text);

// Everything below runs on the main thread, where window calls are answered
// at once: no lock is ever held while waiting for another thread.

// Lays the stack out again under "main" (one row, or "listen" above "context"
// and a wide "input"), shrunk to the work area and kept within it: above "main"
// where it does not fit below, pushed into the area where it fits on neither
// side. Gives the logical y just below the stack. Throws CommandError ("main window not found", the poisoned-lock
// text) or the window system's error.
double reflow_docked_windows(App& app);

// Where a new "listen" or "input" goes before it is docked: 300 points left of
// the centre of "main", 10 points below it (above it where it does not fit
// below), within the work area. None when "main" cannot be read.
std::optional<LogicalPoint> initial_docked_position(App& app, DockWindowKind member);

// Marks the member docked, makes it a child of "main" and reflows.
double dock_window(App& app, DockWindowKind member);

// One-shot main-thread tasks run when an existing window is shown again: a
// window the user dragged out of the stack goes back in. Failures are logged.
void redock_listen_on_reopen(App& app);
void redock_input_on_reopen(App& app);

// The child keeps above its parent and moves with it. Failures are ignored.
void attach_child_window(App& app, const std::string& parent, const std::string& child);
void detach_child_window(App& app, const std::string& parent, const std::string& child);

}  // namespace vorn::windows
