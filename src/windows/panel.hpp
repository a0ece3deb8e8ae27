#pragma once

#include <string>

namespace vorn {
class App;
}

namespace vorn::windows {

// The floating-panel primitives. All run on the main thread; a window that
// does not exist is passed over silently.
void make_floating_panel(App& app, const std::string& label);
void make_window_transparent(App& app, const std::string& label);
void set_solid_window_background(App& app, const std::string& label);  // #F5F5F5
void reapply_panel_space_behavior(App& app, const std::string& label);
// Installs the handler that makes the window transparent and re-applies its
// panel behaviour on every focus change.
void refresh_panel_on_focus(App& app, const std::string& label);
// The one-off repair of "main" shortly after start-up.
void fix_main_window(App& app);

}  // namespace vorn::windows
