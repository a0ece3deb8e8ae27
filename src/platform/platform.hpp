#pragma once

#include "platform/audio_input.hpp"
#include "platform/cursor_control.hpp"
#include "platform/dialogs.hpp"
#include "platform/global_hotkeys.hpp"
#include "platform/main_thread.hpp"
#include "platform/opener.hpp"
#include "platform/screen_source.hpp"
#include "platform/secret_store.hpp"
#include "platform/single_instance.hpp"
#include "platform/web_host.hpp"
#include "platform/window_system.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

// The services of one desktop: Linux (GTK, X11) or the headless fakes.
class Platform {
public:
    virtual ~Platform() = default;
    virtual MainThread& main_thread() = 0;
    virtual WindowSystem& windows() = 0;
    virtual Opener& opener() = 0;
    virtual SingleInstance& single_instance() = 0;
    virtual SecretStore& secrets() = 0;
    virtual AudioInput& audio_input() = 0;
    virtual CursorControl& cursor() = 0;
    virtual ScreenSource& screens() = 0;
    // Desktops without a file dialog cancel every request.
    virtual Dialogs& dialogs() {
        static NoDialogs none;
        return none;
    }
    // The display's real GL renderer name, read once by the caller; empty
    // when it cannot be read. Pages use it to spot software rendering, since
    // the web view reports a fixed renderer name to them.
    virtual std::string gl_renderer() { return {}; }
    // System-wide hot keys; a desktop without them refuses every grab.
    virtual GlobalHotkeys& global_hotkeys() {
        static NoGlobalHotkeys none;
        return none;
    }

    // Called once before any window exists.
    virtual void install_web_host(WebHost host) = 0;
    // Runs the event loop on the calling thread; `on_ready` runs first, inside the loop.
    virtual int run(std::function<void()> on_ready) = 0;
    virtual void quit() = 0;

    // Restart: records `program` and ends the event loop (from any thread).
    // Once the exit work has run, the caller of `run` hands the program to
    // `replace_process`.
    void request_restart(std::filesystem::path program) {
        {
            std::lock_guard lock(m_restart_mutex);
            m_restart_program = std::move(program);
        }
        main_thread().post([this] { quit(); });
    }
    std::optional<std::filesystem::path> restart_program() const {
        std::lock_guard lock(m_restart_mutex);
        return m_restart_program;
    }
    // Executes `program` with `args` (the first being the program's own name)
    // in place of this process; returns (false) only when that failed. A
    // desktop without processes of its own (headless) only keeps the request.
    virtual bool replace_process(const std::filesystem::path&, const std::vector<std::string>&) { return true; }

private:
    mutable std::mutex m_restart_mutex;
    std::optional<std::filesystem::path> m_restart_program;
};

}  // namespace vorn::platform
