#pragma once

#include "windows/dock.hpp"
#include "windows/overlays.hpp"

#include <boost/asio/awaitable.hpp>

namespace vorn {
class App;
}

namespace vorn::windows {

// The working windows, shown when they exist and built when they do not. Each
// runs its window work on the main thread and throws CommandError (or the
// window system's error) with the text the command answers. A new window is
// shown by its finishing task, posted after the work is done, so the caller
// answers before the window appears.

// Hide the open overlays, then show and re-dock the window, or build it.
boost::asio::awaitable<void> show_listen_window(App& app);
boost::asio::awaitable<void> show_input_window(App& app);
// Prepare the overlay (hiding the docked stack), then show it, or build it.
boost::asio::awaitable<void> show_panel_window(App& app);
boost::asio::awaitable<void> show_notes_window(App& app);
boost::asio::awaitable<void> open_practice_window(App& app);
// As the others, but a visible help window is hidden instead: a toggle.
boost::asio::awaitable<void> open_help_window(App& app);

// The height a new "practice" window is built with: the room below "main" in
// its monitor's work area less 66, within 720 to 800; 760 when that cannot be read. On the
// main thread.
double practice_window_height(App& app);

// The finishing tasks of new windows, on the main thread.
void finish_docked_window(App& app, DockWindowKind member);
void finish_overlay_window(App& app, OverlayKind kind);

}  // namespace vorn::windows
