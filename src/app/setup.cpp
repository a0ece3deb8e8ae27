#include "app/setup.hpp"

#include "account/auth_token_cache.hpp"
#include "account/deep_link_code_guard.hpp"
#include "core/app.hpp"
#include "capture/audio_check_state.hpp"
#include "capture/screen_watch_state.hpp"
#include "conversations/conversations_db.hpp"
#include "cursor_private/status_and_toggle.hpp"
#include "cursor_private/cursor_private_state.hpp"
#include "dock_preferences/dock_preferences.hpp"
#include "documents/resume_db.hpp"
#include "notes/notes_db.hpp"
#include "platform/platform.hpp"
#include "platform/window_labels.hpp"
#include "realtime/context/listen_context_store.hpp"
#include "realtime/answers/reading_follow_state.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/connection/session_audio.hpp"
#include "settings/settings_store.hpp"
#include "shortcuts/hide_state.hpp"
#include "shortcuts/registry.hpp"
#include "shortcuts/shortcut_map.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "training_speech/training_speech_state.hpp"
#include "usage_outbox/sender.hpp"
#include "usage_outbox/usage_outbox.hpp"
#include "windows/dock_state.hpp"
#include "windows/hud_drag_state.hpp"
#include "windows/notch.hpp"
#include "windows/overlay_memory.hpp"
#include "windows/panel.hpp"
#include "windows/window_manager.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

namespace vorn::app {
namespace {

auto log() { return support::logger("vorn::app"); }

void register_first_states(App& app) {
    app.manage<capture::AudioCheckState>();
    app.manage<realtime::ReadingFollowState>();
    app.manage<training_speech::TrainingSpeechState>();
    app.manage<cursor_private::CursorPrivateState>();
}

void register_session_states(App& app) {
    app.manage<realtime::RealtimeState>();
    realtime::connect_audio_check(app);
    app.manage<realtime::ListenContextStore>();
    app.manage<capture::ScreenWatchState>();
    app.manage<account::AuthTokenCache>();
    app.manage<account::DeepLinkCodeGuard>();
}

// Each file is ready and its state registered before the next is opened, so a
// failure leaves the earlier ones open and the later ones untouched.
void open_local_databases(App& app) {
    const auto& dir = app.paths().data_dir;
    app.adopt(notes::open_notes_db(dir));
    app.adopt(documents::open_resume_db(dir));
    app.adopt(conversations::open_conversations_db(dir));
    app.adopt(usage_outbox::open_usage_outbox(dir));
    usage_outbox::spawn_usage_outbox_sender(app);
}

void register_window_states(App& app) {
    app.manage<windows::DockState>();
    app.manage<windows::HudDragState>();
    app.manage<windows::OverlayMemory>();
    app.manage<shortcuts::ShortcutMap>();
    app.manage<shortcuts::HideState>();
}

constexpr auto k_main_window_fix_delay = std::chrono::milliseconds(400);

void prepare_main_window(App& app) {
    // The window-event listener and panel registry every later window uses.
    app.manage<windows::WindowManager>().attach(app.platform().windows());
    auto& windows = app.platform().windows();
    if (!windows.exists(platform::k_main_window)) return;
    windows::make_window_transparent(app, platform::k_main_window);
    windows::make_floating_panel(app, platform::k_main_window);
    // The HUB stands for the app in the taskbar, unless the user took it out.
    dock_preferences::apply_dock_visibility(app);
    app.platform().main_thread().post([&windows] {
        try {
            windows.show(platform::k_main_window);
        } catch (const std::exception& e) {
            log()->debug("[setup] showing main failed: {}", e.what());
        }
    });
    windows::refresh_panel_on_focus(app, platform::k_main_window);
    // Some window managers undo a panel's settings when it first maps: repeat them once.
    // The runtime's timer ends with the runtime; the closure on the main thread
    // checks that the app is still there before it touches it.
    auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime().executor(), k_main_window_fix_delay);
    timer->async_wait([timer, &app, alive = app.states().weak<windows::WindowManager>()](boost::system::error_code ec) {
        if (ec || alive.expired()) return;
        app.platform().main_thread().post([&app, alive] {
            if (auto still_running = alive.lock()) windows::fix_main_window(app);
        });
    });
}

}  // namespace

void setup_application(App& app) {
    // Logging is already running: the run step starts it, so that a failure
    // here reaches the log file. No global-shortcut plug-in is installed yet;
    // X11 hot keys belong to desktop integration.

    // The states the first pages may ask for at once (the audio check, the
    // reading follow, practice speech, the private cursor).
    register_first_states(app);
    // The private cursor starts on the main loop right away, so its first
    // status (whether this desktop supports it) is there for the first page.
    cursor_private::start_private_cursor(app);
    // The listening session's record and stored context, the screen watch,
    // and sign-in's token cache and link guard: before the databases, because
    // the usage-outbox sender started with them reads the token cache.
    register_session_states(app);
    // The local databases in a fixed order, then the usage-outbox sender.
    open_local_databases(app);
    // The windows' own states, before the first window is prepared.
    register_window_states(app);
    // The saved settings, or the defaults when they cannot be read, and
    // their shortcuts registered (a failure is a warning).
    shortcuts::register_default_shortcuts(app, settings::load_settings_at_start(app));
    // The main window: transparent, a floating panel, the stored taskbar
    // presence. A sign-in link that started the program is handled once this
    // step has returned (`AppRoot::run`), like a link handed over by a later launch.
    prepare_main_window(app);
    // The notch panel, on a screen that reports a camera housing. No X11
    // screen does, so on this desktop notifications stay in the windows.
    windows::create_notch_window(app);
    // Last, the stored Dock preferences: taskbar presence and window icon.
    app.platform().main_thread().post([&app, alive = app.states().weak<windows::WindowManager>()] {
        if (auto still_running = alive.lock()) dock_preferences::apply_stored_dock_preferences(app);
    });
}

}  // namespace vorn::app
