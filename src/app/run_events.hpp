#pragma once

#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::app {

// The program was started again while this instance runs: "main" comes
// forward, unless the user is in the sign-in, permissions or update window.
void on_second_launch(App& app, std::vector<std::string> args, std::string cwd);

// The user asked to bring the app forward (a click on its launcher icon):
// the first existing of "auth", "permissions", "update" and "main".
void on_reopen(App& app);

// The event loop has ended, on the main thread: the private cursor gives the
// system cursor back before anything else, then a reading-follow session (about
// 4 s at most) and a training-speech session (about 5 s at most) still active
// are stopped, the main thread waiting for each.
void on_exit(App& app);

}  // namespace vorn::app
