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

#include <functional>
#include <memory>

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
};

}  // namespace vorn::platform
