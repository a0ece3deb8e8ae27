#pragma once

#include "cursor_private/private_cursor.hpp"

namespace vorn::platform {
class MainThread;
class CursorControl;
}  // namespace vorn::platform

namespace vorn::cursor_private {

// The desktop the entry points below work on, bound at start-up before the
// first init. Binding another desktop forgets the controller of the last one.
void bind_cursor_desktop(platform::MainThread& main_thread, platform::CursorControl& control);

}  // namespace vorn::cursor_private

// The private cursor's C entry points. Each must be called on the main thread
// and aborts anywhere else.
extern "C" {
// Makes the one controller on the first call, keeps `changed` (a later call
// replaces it) and publishes once, so the caller learns whether it is supported.
void vorn_cursor_init(vorn::cursor_private::ChangedFn changed);
// Stops when active, else starts. Does nothing before the first init.
void vorn_cursor_toggle(void);
// Stops. Does nothing before the first init.
void vorn_cursor_shutdown(void);
}
