#pragma once

namespace vorn::shell {
class Shell;
}

namespace vorn::app {

// Runs once on the main thread when the loop has started and "main" exists.
// Throws to stop the program ("Failed to setup app: ...").
void setup_application(shell::Shell& shell);

}  // namespace vorn::app
