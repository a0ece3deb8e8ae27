/*
 * Binds the Dock preference commands to their bodies. Reading the record and switching the
 * listening state are synchronous and call straight into the feature. The update is a coroutine:
 * it checks the style, loads a picture on the blocking pool, then posts the whole change to the
 * main thread and waits for the stored record or an error text. A bad style or picture therefore
 * fails before the main thread is asked for anything.
 */
#include "dock_preferences/commands.hpp"

#include "core/app.hpp"
#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "dock_preferences/dock_animation.hpp"
#include "dock_preferences/dock_icon.hpp"
#include "dock_preferences/dock_preferences.hpp"
#include "platform/platform.hpp"
#include "support/one_shot.hpp"
#include "support/runtime.hpp"
#include "support/text.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <variant>

namespace vorn::dock_preferences {
namespace {

namespace asio = boost::asio;

// The stored record, or the text of the step that failed.
using UpdateReply = std::variant<DockPreferences, std::string>;

// An exception thrown on the main thread would not reach the waiting coroutine, so it travels back
// as text and is thrown again there as a CommandError.
UpdateReply run_update_on_main(App& app, const DockPreferencesChange& change) {
    try {
        return apply_dock_preferences_update(app, change);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

asio::awaitable<CommandValue> update_dock_preferences(CommandCall& call) {
    App& app = call.app;
    DockPreferencesChange change;
    // An argument left out stays empty here, which keeps "not given" apart from false; the reset
    // flag below has no third state and falls back to false.
    change.visible = call.args.optional<bool>("visible");
    change.animate_listen = call.args.optional<bool>("animateListen");
    change.reset_icon = call.args.optional<bool>("resetIcon").value_or(false);
    // 1. The style is checked before any file is read.
    if (auto style = call.args.optional<std::string>("iconStyle")) {
        if (*style != "classic" && *style != "night") throw CommandError("Unknown icon style: " + support::quote_limited(*style));
        change.icon_style = std::move(style);
    }
    // 2. The picture is read, checked and converted on the blocking pool.
    if (auto path = call.args.optional<std::string>("iconPath")) {
        // The closure owns the path, since it runs on another thread.
        auto load = [path = std::move(*path)] { return load_custom_dock_icon(path); };
        change.icon = co_await app.runtime().run_blocking(std::move(load));
    }
    // 3. and 4. The main thread merges, applies and stores; this task waits for its answer.
    auto& main_thread = app.platform().main_thread();
    std::optional<UpdateReply> reply = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                                     void(std::optional<UpdateReply>)>(
        [&app, &main_thread, &change](auto handler) {
            auto sender = std::make_shared<support::OneShot<UpdateReply, decltype(handler)>>(std::move(handler));
            try {
                // The change is captured by copy, so the posted work does not reach into this
                // coroutine's frame.
                main_thread.post([&app, sender, change] { sender->send(run_update_on_main(app, change)); });
            } catch (const std::exception& e) {
                sender->send(std::string(e.what()));
            }
        },
        asio::use_awaitable);
    // 5. The record as stored, or the step's text.
    if (!reply) throw CommandError("channel closed");
    if (auto* text = std::get_if<std::string>(&*reply)) throw CommandError(*text);
    co_return serialize_dock_preferences(std::get<DockPreferences>(*reply));
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("get_dock_preferences", [](CommandCall& call) -> CommandValue {
        return serialize_dock_preferences(load_dock_preferences(call.app));
    });
    table.sync("set_dock_listening", [](CommandCall& call) -> CommandValue {
        apply_dock_listening(call.app, call.args.boolean("active"));
        return nullptr;
    });
    table.async("update_dock_preferences", update_dock_preferences);
}

}  // namespace vorn::dock_preferences
