#pragma once

#include "shell/command_types.hpp"
#include "shell/event_bus.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::config {
struct ApplicationContext;
}
namespace vorn::platform {
class Platform;
}

namespace vorn::shell {

class Shell;

// A shell plug-in: named, initialised in registration order when the shell is built.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    virtual void initialise(Shell& shell) = 0;
};

// The host of the web-view windows: it serves the embedded front-end on the
// app's scheme, carries calls from the pages to the command hook and the
// shell's own commands, and events back.
class Shell {
public:
    using SetupHook = std::function<void(Shell&)>;

    static constexpr const char* k_scheme = "vorn-app";

    Shell(platform::Platform& platform, const config::ApplicationContext& context, std::vector<std::string> args);
    ~Shell();

    void add_plugin(std::unique_ptr<Plugin> plugin);
    void set_setup(SetupHook setup);
    void set_command_hook(CommandHook hook);

    // A shell command "plugin:<plugin>|<command>", answered on the main thread.
    void add_command(const std::string& name, ShellCommand command);
    // A script added to every page after the bridge.
    void add_page_script(std::string script);
    // A plug-in asks the launch to end now with this status (a second instance).
    void end_launch(int status);

    // Initialises the plug-ins in order and installs the web host. False when
    // the launch has ended (see `exit_status`).
    bool build();
    // Creates "main" from the configuration, runs the setup step and the loop.
    int run();
    int exit_status() const { return m_exit_status; }

    platform::Platform& platform() { return m_platform; }
    const config::ApplicationContext& context() const { return m_context; }
    EventBus& events() { return m_events; }
    const std::vector<std::string>& args() const { return m_args; }
    const std::vector<std::string>& plugin_names() const { return m_plugin_names; }

    // Handles one message posted by the page of `window` (exposed for the
    // headless platform and tests).
    void on_page_message(const std::string& window, std::string message, std::function<void(std::string)> reply,
                         bool local_page = true);

private:
    void dispatch(Invocation call, bool local_page, Responder respond);
    void become_ready();

    platform::Platform& m_platform;
    const config::ApplicationContext& m_context;
    std::vector<std::string> m_args;
    EventBus m_events;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::vector<std::string> m_plugin_names;
    std::vector<std::string> m_page_scripts;
    std::map<std::string, ShellCommand> m_commands;
    SetupHook m_setup;
    CommandHook m_command_hook;
    bool m_ended = false;
    int m_exit_status = 0;

    // Calls that arrive before the setup step has returned wait here, so no
    // command runs before the shared states exist.
    std::mutex m_ready_mutex;
    bool m_ready = false;
    struct HeldCall {
        Invocation call;
        bool local_page;
        Responder respond;
    };
    std::deque<HeldCall> m_held;
};

}  // namespace vorn::shell
