/*
 * Handles a request to come forward, a second launch and the end of the event loop. The first two
 * look windows up by label and raise at most one; the last shuts down the parts that may still be
 * active, one after another.
 */
#include "app/run_events.hpp"

#include "core/app.hpp"
#include "cursor_private/cursor_entry_points.hpp"
#include "platform/platform.hpp"
#include "platform/window_labels.hpp"
#include "realtime/answers/reading_follow.hpp"
#include "realtime/connection/session.hpp"
#include "training_speech/training_speech.hpp"
#include "windows/visibility.hpp"

namespace vorn::app {

void on_reopen(App& app) {
    auto& windows = app.platform().windows();
    for (const char* label : {platform::k_auth_window, platform::k_permissions_window, platform::k_update_window,
                              platform::k_main_window}) {
        if (windows.exists(label)) {
            windows::show_and_focus(app, label);
            // Stops at the first match: with both the sign-in and main windows open, only sign-in
            // is raised.
            return;
        }
    }
}

void on_second_launch(App& app, std::vector<std::string>, std::string) {
    auto& windows = app.platform().windows();
    for (const char* label : {platform::k_auth_window, platform::k_permissions_window, platform::k_update_window})
        if (windows.exists(label)) return;
    if (windows.exists(platform::k_main_window)) windows::show_and_focus(app, platform::k_main_window);
}

void on_exit(App& app) {
    vorn_cursor_shutdown();
    realtime::stop_reading_follow_at_exit(app);
    realtime::stop_realtime_session_at_exit(app);
    training_speech::stop_training_speech_at_exit(app);
}

}  // namespace vorn::app
