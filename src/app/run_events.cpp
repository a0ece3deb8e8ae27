#include "app/run_events.hpp"

#include "platform/platform.hpp"
#include "shell/shell.hpp"

namespace vorn::app {

void on_second_launch(shell::Shell& shell, std::vector<std::string>, std::string) {
    auto& windows = shell.platform().windows();
    // Sign-in, permissions and update windows are left alone: the user is in the middle of one.
    for (const char* label : {"auth", "permissions", "update"})
        if (windows.exists(label)) return;
    if (!windows.exists("main")) return;
    try {
        windows.show("main");
    } catch (const std::exception&) {
    }
    try {
        windows.focus("main");
    } catch (const std::exception&) {
    }
}

}  // namespace vorn::app
