#include "app/run.hpp"

#include "app/generated_context_thread.hpp"
#include "app/run_events.hpp"
#include "app/setup.hpp"
#include "config/application_context.hpp"
#include "platform/platform.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"
#include "support/log.hpp"
#include "support/paths.hpp"

namespace vorn::app {

int run(platform::Platform& platform, const shell::AssetTable& assets, std::vector<std::string> args) {
    const config::ApplicationContext context = build_context_on_own_thread(assets);

    shell::Shell shell(platform, context, std::move(args));
    // The plug-ins, in the order the rest of the app relies on.
    shell.add_plugin(shell::single_instance_plugin(&on_second_launch));
    shell.add_plugin(shell::opener_plugin());
    shell.add_plugin(shell::capture_protection_plugin());

    shell.set_setup(&setup_application);

    if (!shell.build()) return shell.exit_status();
    return shell.run();
}

}  // namespace vorn::app
