/*
 * Registers the onboarding commands, each a small lambda that reads its arguments, calls a helper
 * of this feature and packs the answer into a CommandValue. The tutorial commands share
 * with_store, which fetches the settings store and turns its failures into CommandError; the other
 * handlers that can fail raise that type themselves or rely on their helper to do so. Work on
 * windows is handed to the main thread. Opening the what's-new window is a coroutine, because it
 * waits for that thread's answer.
 */
#include "onboarding/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "onboarding/local_identity.hpp"
#include "onboarding/permissions.hpp"
#include "onboarding/tutorial.hpp"
#include "onboarding/whats_new.hpp"
#include "platform/main_thread_calls.hpp"
#include "platform/platform.hpp"
#include "platform/window_labels.hpp"
#include "settings/settings_store.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

#include <atomic>

namespace vorn::onboarding {
namespace {

auto log() { return support::logger("app_lib::onboarding"); }

// A missing text becomes an explicit null, so the key stays in the reply.
CommandValue text_or_null(const std::optional<std::string>& text) {
    return text ? CommandValue(*text) : CommandValue(nullptr);
}

// The store's own failures reach the page as their text.
template <class Fn>
CommandValue with_store(App& app, Fn&& fn) {
    // The store is fetched inside the try, so a failure to get it is converted as well. Handlers
    // are tried in order: CommandError stands first so that it passes through unchanged instead of
    // being rebuilt from its text.
    try {
        return fn(settings::settings_store(app));
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
}

// X11 draws nothing behind a window: the blur is never there to add or remove.
void apply_intro_blur(bool enabled) {
    // One flag serves the whole process. exchange returns the previous value, so the first call
    // logs, with its own enabled value, and later calls stay silent whichever way they switch.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        log()->warn("Intro blur ({}) failed: {}", enabled ? "true" : "false",
                    "X11 has no behind-window blur; the intro draws on its own background");
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("get_permissions_status", [](CommandCall&) -> CommandValue {
        CommandValue status = CommandValue::object();
        status["screen"] = "granted";
        status["accessibility"] = "granted";
        status["platform"] = k_platform;
        return status;
    });
    table.sync("request_screen_capture_access", [](CommandCall&) -> CommandValue { return true; });
    table.sync("get_microphone_status", [](CommandCall& call) -> CommandValue { return microphone_status(call.app); });
    table.sync("open_settings_pane", [](CommandCall& call) -> CommandValue {
        const std::string kind = call.args.string("kind");
        // This check must come before open_pane, which returns nothing for a kind other than
        // "microphone"; an unknown kind would otherwise be reported as success.
        if (!is_pane_kind(kind)) throw CommandError("Unknown permission kind: " + support::quote_limited(kind));
        if (auto error = open_pane(kind, sound_settings_programs())) throw CommandError(*error);
        return nullptr;
    });

    table.sync("get_tutorial_status", [](CommandCall& call) -> CommandValue {
        return with_store(call.app, [](settings::SettingsStore& store) {
            const auto status = tutorial_status(store);
            CommandValue reply = CommandValue::object();
            reply["required"] = status.required;
            reply["firstRun"] = status.first_run;
            return reply;
        });
    });
    table.sync("complete_tutorial", [](CommandCall& call) -> CommandValue {
        return with_store(call.app, [](settings::SettingsStore& store) {
            complete_tutorial(store);
            return CommandValue(nullptr);
        });
    });
    table.sync("restart_tutorial", [](CommandCall& call) -> CommandValue {
        return with_store(call.app, [](settings::SettingsStore& store) {
            restart_tutorial(store);
            return CommandValue(nullptr);
        });
    });

    table.sync("get_local_identity", [](CommandCall&) -> CommandValue {
        const auto identity = local_identity();
        CommandValue reply = CommandValue::object();
        reply["fullName"] = text_or_null(identity.full_name);
        reply["deviceName"] = text_or_null(identity.device_name);
        return reply;
    });
    table.sync("set_intro_blur", [](CommandCall& call) -> CommandValue {
        // Checked before the argument is read, so a missing window is the error reported even when
        // "enabled" is unusable too.
        if (!call.app.platform().windows().exists(platform::k_main_window)) throw CommandError("main window not found");
        const bool enabled = call.args.boolean("enabled");
        try {
            // The flag is captured by value, so the posted work holds no reference into this call,
            // whenever it runs.
            platform::post_to_main_thread(call.app.platform().main_thread(), [enabled] { apply_intro_blur(enabled); });
        } catch (const std::exception& e) {
            throw CommandError(e.what());
        }
        return nullptr;
    });

    table.async("open_whats_new_window", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        // The reply is null whether the window was built or an existing one was focused; a
        // CommandError from the helper passes straight through.
        co_await open_whats_new_window(call.app);
        co_return CommandValue(nullptr);
    });
}

}  // namespace vorn::onboarding
