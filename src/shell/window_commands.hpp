#pragma once

namespace vorn::shell {

class Shell;

// The window commands pages call on their own window ("plugin:window|..."):
// size, position, monitor and visibility queries, and the moves, resizes,
// shows and hides of the window chrome. The window is always the web view
// that delivered the call; a label in the arguments is never read. Only the
// keys the permission table lets pages call are registered.
void add_window_commands(Shell& shell);

}  // namespace vorn::shell
