/*
 * Answers the two update commands by moving the blocking work off the coroutine with run_dedicated
 * and turning the outcome into a command result. A check reports what the feed offers. An install
 * takes a process-wide flag, downloads and installs while emitting progress events, then requests
 * a restart on the program under install_root. Both tie a cancel token to runtime shutdown before
 * the work starts, and both let exceptions travel out through the coroutine to the caller.
 */
#include "updater/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "platform/platform.hpp"
#include "support/http.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "updater/updater.hpp"

#include <atomic>

namespace vorn::updater {
namespace {

auto log() { return support::logger("vorn::updater"); }

std::atomic<bool> g_installing{false};

// Held for the whole install; released unless the install ends in a restart.
class InstallGuard {
public:
    InstallGuard() {
        // exchange sets the flag and returns its old value in one step, so of two simultaneous
        // installs exactly one sees false. The loser throws from the constructor, so its
        // destructor never runs and cannot clear the winner's flag.
        if (g_installing.exchange(true)) throw UpdateError("An update is already being installed");
    }
    ~InstallGuard() {
        if (!m_keep) g_installing = false;
    }
    void keep() { m_keep = true; }

private:
    bool m_keep = false;
};

boost::asio::awaitable<CommandValue> check_for_update(App& app) {
    auto config = resolve_config();
    // Quitting ends the request at once, whatever the feed does.
    auto cancel = std::make_shared<support::http::CancelToken>();
    const support::Runtime::ShutdownStop stop = app.runtime().on_shutdown([cancel] { cancel->cancel(); });
    // The token is shared by value between this job and the shutdown callback, so it stays alive
    // for whichever of them finishes last.
    auto work = [config, cancel] { return check(config, cancel.get()); };
    const auto release = co_await app.runtime().run_dedicated(std::move(work));
    CommandValue result = CommandValue::object();
    if (!release) {
        result["available"] = false;
        result["version"] = nullptr;
        result["body"] = nullptr;
        co_return result;
    }
    log()->info("🩺 check_for_update: raw update.version={} current_version={} notes={}", release->version,
                config.current_version, release->notes.value_or(""));
    result["available"] = true;
    result["version"] = release->version;
    result["body"] = release->notes ? CommandValue(*release->notes) : CommandValue(nullptr);
    co_return result;
}

boost::asio::awaitable<CommandValue> install_update(App& app) {
    InstallGuard guard;
    auto config = resolve_config();
    const auto root = install_root(app);
    App* target = &app;
    // Quitting ends the download at once and leaves the installed copy as it was.
    auto cancel = std::make_shared<support::http::CancelToken>();
    const support::Runtime::ShutdownStop stop = app.runtime().on_shutdown([cancel] { cancel->cancel(); });
    auto work = [config, root, target, cancel] {
        InstallHooks hooks;
        hooks.progress = [target](unsigned percent) {
            target->emit("update:progress", CommandValue{{"percent", percent}});
        };
        hooks.ready = [target] { target->emit("update:ready"); };
        install_latest(config, root, hooks, cancel.get());
        return true;
    };
    try {
        co_await app.runtime().run_dedicated(std::move(work));
    } catch (const std::exception& e) {
        log()->error("update install failed: {}", e.what());
        throw;
    }
    // Reached only when the install succeeded. The flag then stays set, so a second install cannot
    // start while the restart is pending; a throw above skips this and frees the flag.
    guard.keep();
    restart_application(app);
    co_return nullptr;
}

}  // namespace

std::filesystem::path install_root(const App& app) {
    std::error_code ec;
    auto resources = std::filesystem::weakly_canonical(std::filesystem::absolute(app.paths().resources_dir), ec);
    if (ec) resources = std::filesystem::absolute(app.paths().resources_dir).lexically_normal();
    // A trailing slash leaves an empty file name: "/opt/vorn/resources/" first becomes
    // "/opt/vorn/resources", so the parent taken below is "/opt/vorn" and not the resources folder
    // again.
    if (!resources.has_filename()) resources = resources.parent_path();
    return resources.parent_path();
}

void restart_application(App& app) {
    const auto program = install_root(app) / "bin" / "vorn";
    log()->info("restarting on {}", program.string());
    app.platform().request_restart(program);
}

void register_commands(CommandTable& table) {
    table.async("check_for_update", [](CommandCall& call) { return check_for_update(call.app); });
    table.async("install_update", [](CommandCall& call) { return install_update(call.app); });
}

}  // namespace vorn::updater
