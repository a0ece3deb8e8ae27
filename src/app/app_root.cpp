#include "app/app_root.hpp"

#include "account/commands.hpp"
#include "account/deep_link.hpp"
#include "app_info/commands.hpp"
#include "capture/commands.hpp"
#include "chat/commands.hpp"
#include "conversations/commands.hpp"
#include "notes/commands.hpp"
#include "cursor_private/commands.hpp"
#include "dock_preferences/commands.hpp"
#include "onboarding/commands.hpp"
#include "documents/commands.hpp"
#include "realtime/commands.hpp"
#include "realtime/connection/session.hpp"
#include "settings/commands.hpp"
#include "shortcuts/commands.hpp"
#include "shell/window_commands.hpp"
#include "training/commands.hpp"
#include "training_speech/training_speech.hpp"
#include "updater/commands.hpp"
#include "windows/commands.hpp"
#include "app/build_context_on_own_thread.hpp"
#include "app/inline_commands.hpp"
#include "app/run_events.hpp"
#include "app/setup.hpp"
#include "platform/platform.hpp"
#include "shell/page_scripts.hpp"
#include "shell/plugins.hpp"
#include "support/strict_json.hpp"

namespace vorn::app {

AppRoot::AppRoot(platform::Platform& platform, const shell::AssetTable& assets, std::vector<std::string> args,
                 AppPaths paths)
    : m_context(build_context_on_own_thread(assets)) {
    m_shell = std::make_unique<shell::Shell>(platform, m_context, std::move(args));
    m_app = std::make_unique<App>(platform, m_shell->events(), m_runtime, std::move(paths));

    // The plug-ins, in the order the rest of the app relies on.
    m_shell->add_plugin(shell::single_instance_plugin(
        [this](shell::Shell&, std::vector<std::string> args, std::string cwd) {
            // The desktop hands a sign-in link to a second launch of the program.
            auto links = account::deep_links_in(args);
            if (!links.empty()) account::handle_deep_link(*m_app, links);
            on_second_launch(*m_app, std::move(args), std::move(cwd));
        }));
    m_shell->add_plugin(shell::opener_plugin());
    // Process restart: the exit work runs, then this copy's program starts in place of this process.
    m_shell->add_command("plugin:process|restart", [this](const std::string&, const nlohmann::json&) {
        updater::restart_application(*m_app);
        return nlohmann::json();
    });
    m_shell->add_plugin(shell::dialog_plugin());
    m_shell->add_plugin(shell::capture_protection_plugin());
    m_shell->add_page_script(shell::page_env_script(realtime::realtime_origin(), platform.gl_renderer()));

    // Each feature adds its command bodies to the fixed table.
    app::register_commands(m_commands);
    account::register_commands(m_commands);
    windows::register_commands(m_commands);
    settings::register_commands(m_commands);
    app_info::register_commands(m_commands);
    realtime::register_commands(m_commands);
    realtime::register_session_commands(m_commands);
    chat::register_commands(m_commands);
    conversations::register_commands(m_commands);
    notes::register_commands(m_commands);
    documents::register_commands(m_commands);
    capture::register_commands(m_commands);
    shortcuts::register_commands(m_commands);
    cursor_private::register_commands(m_commands);
    dock_preferences::register_commands(m_commands);
    training::register_commands(m_commands);
    training_speech::register_commands(m_commands);
    onboarding::register_commands(m_commands);
    updater::register_commands(m_commands);
    shell::add_window_commands(*m_shell);

    m_dispatcher = std::make_unique<Dispatcher>(*m_app, m_commands);
    m_shell->set_command_hook([this](shell::Invocation call, shell::Responder respond) {
        const std::string name = call.command;
        if (!m_dispatcher->dispatch(std::move(call), respond))
            respond(shell::CommandResult::failure("Command " + support::quote_limited(name) + " not found"));
    });
}

AppRoot::~AppRoot() {
    // Tasks may still hold the app; stop them before anything they use goes away.
    m_runtime.shutdown();
}

int AppRoot::run(std::function<void()> after_setup) {
    m_shell->set_setup([this, after_setup = std::move(after_setup)](shell::Shell&) {
        setup_application(*m_app);
        m_set_up = true;
        // A link that started the program is handled like one a later launch hands over.
        if (auto links = account::deep_links_in(m_shell->args()); !links.empty())
            m_app->platform().main_thread().post([this, links] { account::handle_deep_link(*m_app, links); });
        if (after_setup) m_app->platform().main_thread().post(after_setup);
    });
    if (!m_shell->build()) return m_shell->exit_status();
    const int status = m_shell->run();
    // A loop that ended before the setup step ran (a refused start) has
    // nothing of the app's to stop.
    if (m_set_up) on_exit(*m_app);
    // A restart: the exit work is done; the single-instance socket goes so
    // that the new program is the first instance again.
    if (auto program = m_app->platform().restart_program()) {
        m_app->platform().single_instance().release();
        if (!m_app->platform().replace_process(*program, m_shell->args())) return 1;
    }
    return status;
}

}  // namespace vorn::app
