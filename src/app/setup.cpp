#include "app/setup.hpp"

#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "support/log.hpp"

namespace vorn::app {

void setup_application(shell::Shell& shell) {
    auto log = support::logger("vorn::app");
    log->info("[setup] preparing the window main");
    shell.platform().windows().show("main");
}

}  // namespace vorn::app
