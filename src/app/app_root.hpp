#pragma once

#include "app/command_specs.hpp"
#include "app/dispatcher.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "config/application_context.hpp"
#include "shell/shell.hpp"
#include "support/runtime.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorn::app {

// The application's root object on one desktop: the configuration, the shell
// with its plug-ins, the runtime, the application context and the command
// dispatcher.
class AppRoot {
public:
    AppRoot(platform::Platform& platform, const shell::AssetTable& assets, std::vector<std::string> args,
            AppPaths paths);
    ~AppRoot();

    // Builds the shell and runs the loop; `after_setup` runs on the main thread
    // once the setup step has returned. Returns the exit status.
    int run(std::function<void()> after_setup = {});

    App& app() { return *m_app; }
    shell::Shell& shell() { return *m_shell; }
    const CommandTable& commands() const { return m_commands; }

private:
    const config::ApplicationContext m_context;
    support::Runtime m_runtime;
    std::unique_ptr<shell::Shell> m_shell;
    std::unique_ptr<App> m_app;
    CommandTable m_commands{command_specs()};
    std::unique_ptr<Dispatcher> m_dispatcher;
    bool m_set_up = false;
};

}  // namespace vorn::app
