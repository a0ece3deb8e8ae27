/*
 * Signs the user out in two stages: window clean-up, where each step runs on its own and an error
 * is only remembered, then the token deletion and the event. The remembered error is thrown at the
 * very end, so the caller hears of it without the sign-out being cut short.
 */
#include "app/sign_out.hpp"

#include "account/token_store.hpp"
#include "core/app.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"
#include "windows/dock.hpp"
#include "windows/overlay_memory.hpp"
#include "windows/visibility.hpp"

#include <optional>

namespace vorn::app {
namespace {

constexpr const char* k_working_windows[] = {
    platform::k_listen_window, platform::k_context_window, platform::k_input_window, platform::k_panel_window,
    platform::k_notes_window, platform::k_help_window, platform::k_practice_window};

}  // namespace

void sign_out(App& app) {
    auto& windows = app.platform().windows();
    std::optional<std::string> failure;
    auto step = [&failure](auto&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            // Keeps only the first message: if hiding a window and the later reflow both fail, the
            // hiding error is reported.
            if (!failure) failure = e.what();
        }
    };

    for (const std::string label : k_working_windows) {
        if (!windows.exists(label)) continue;
        step([&] {
            try {
                windows.hide(label);
            } catch (const std::exception& e) {
                throw CommandError("Impossible de masquer la fenêtre " + label + ": " + e.what());
            }
            // Reached only when the hide succeeded, because a failed one has already left this
            // step by throwing. The help window is hidden without this event.
            if (label != platform::k_help_window) windows::emit_window_visibility(app, label, false);
        });
    }
    for (const auto& label : windows.labels()) {
        if (!label.starts_with(platform::k_detached_note_window_prefix)) continue;
        step([&] {
            try {
                windows.close(label);
            } catch (const std::exception& e) {
                throw CommandError("Impossible de fermer la fenêtre de note " + label + ": " + e.what());
            }
        });
    }
    step([&] { app.state<windows::OverlayMemory>().memory.with([](windows::OverlayRecall& m) { m = {}; }); });
    step([&] { windows::reflow_docked_windows(app); });

    // Deliberately outside the step wrapper: an exception here leaves at once and replaces any
    // window failure remembered so far.
    account::delete_session_token(app);
    app.emit("auth:signed-out");
    if (failure) {
        support::logger("vorn::account")->warn("Sign-out finished with an error: {}", *failure);
        throw CommandError(*failure);
    }
}

}  // namespace vorn::app
