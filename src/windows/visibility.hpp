#pragma once

#include <string>

namespace vorn {
class App;
}

namespace vorn::windows {

// "window-visibility-changed" {window, visible} to every window: what the
// core just asked a floating window to do.
void emit_window_visibility(App& app, const std::string& label, bool visible);

// Whether the window is shown; a failed query (or no window) is false.
bool is_window_visible(App& app, const std::string& label);

// Shows the window, then gives it the focus; failures of either are ignored.
void show_and_focus(App& app, const std::string& label);

}  // namespace vorn::windows
