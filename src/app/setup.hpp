#pragma once

namespace vorn {
class App;
}

namespace vorn::app {

// Runs once on the main thread when the loop has started and "main" exists.
// Throws to stop the program ("Failed to setup app: ...").
void setup_application(App& app);

}  // namespace vorn::app
