/*
 * Opens, finishes and closes the auth, permissions and update windows, and quits the app when the
 * user closes one of them. open_system_window builds a window on the main thread and then posts
 * finish_system_window, which installs the close handler. That handler and close_system_window
 * share one WindowCloseFlag per label, kept in the app's state: set means the program is closing
 * the window, clear means the user is.
 */
#include "windows/system_windows.hpp"

#include "core/app.hpp"
#include "platform/main_thread_calls.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"
#include "windows/catalogue.hpp"
#include "windows/panel.hpp"
#include "windows/visibility.hpp"
#include "windows/window_manager.hpp"

namespace vorn::windows {
namespace {

auto log() { return support::logger("vorn::windows"); }

// Picks the flag type for a run-time label. The null pointer only carries the type and is never
// dereferenced; a label other than auth or permissions counts as update.
template <class Fn>
auto with_flag(const std::string& label, Fn&& fn) {
    if (label == platform::k_auth_window) return fn(static_cast<WindowCloseFlag<AuthLabel>*>(nullptr));
    if (label == platform::k_permissions_window) return fn(static_cast<WindowCloseFlag<PermissionsLabel>*>(nullptr));
    return fn(static_cast<WindowCloseFlag<UpdateLabel>*>(nullptr));
}

// Registered when the window is first finished; later windows of the label reuse it.
template <class Flag>
Flag& flag_for(App& app) {
    if (!app.states().has<Flag>()) app.manage<Flag>();
    return app.state<Flag>();
}

}  // namespace

// The label is taken by value because the coroutine can be suspended after the caller's string is
// gone.
boost::asio::awaitable<void> open_system_window(App& app, std::string label) {
    auto& main_thread = app.platform().main_thread();
    auto build = [&app, label] {
        auto& windows = app.platform().windows();
        if (windows.exists(label)) {
            // The update window keeps its state, hidden or shown: show_update_window shows it.
            if (label != platform::k_update_window) show_and_focus(app, label);
            return false;
        }
        windows.create(system_window_options(*find_catalogue_entry(label)));
        return true;
    };
    bool built = false;
    try {
        built = co_await platform::call_on_main_thread(main_thread, std::move(build));
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
    // Only a fresh window is finished: finishing one twice would install a second close handler,
    // which would find the flag already cleared by the first and quit.
    if (built) main_thread.post([&app, label] { finish_system_window(app, label); });
}

void finish_system_window(App& app, const std::string& label) {
    set_solid_window_background(app, label);
    with_flag(label, [&](auto* tag) {
        using Flag = std::remove_pointer_t<decltype(tag)>;
        Flag& flag = flag_for<Flag>(app);
        app.state<WindowManager>().install_handler(label, [&app, &flag](const platform::WindowEvent& event) {
            if (event.kind != platform::WindowEventKind::close_requested) return;
            // Reads and clears the flag in one step, so one program close excuses one close
            // request.
            if (!flag.program_close.exchange(false)) {
                log()->info("[windows] a system window was closed by the user: quitting");
                app.platform().quit();
            }
        });
        return 0;
    });
    if (label != platform::k_update_window) show_and_focus(app, label);
}

void close_system_window(App& app, const std::string& label) {
    auto& windows = app.platform().windows();
    if (!windows.exists(label)) return;
    with_flag(label, [&](auto* tag) {
        using Flag = std::remove_pointer_t<decltype(tag)>;
        // Set only around the program's own close, and cleared again whatever
        // happened, so the user's close button always quits.
        Flag* flag = app.states().has<Flag>() ? &app.state<Flag>() : nullptr;
        if (flag) flag->program_close = true;
        try {
            windows.close(label);
        } catch (...) {
            // Left set, the flag would make the user's next close look like the program's, and the
            // app would not quit.
            if (flag) flag->program_close = false;
            throw;
        }
        if (flag) flag->program_close = false;
        return 0;
    });
}

}  // namespace vorn::windows
