/*
 * Keeps the app's copy of the private cursor's status and runs its toggle. Start-up hands the
 * module a plain function as its change callback; that callback finds the app through a
 * process-wide pointer, updates the stored status and emits the result as an event. A toggle is
 * posted to the main thread, and the coroutine that asked for it waits for the status read there
 * right after.
 */
#include "cursor_private/status_and_toggle.hpp"

#include "core/app.hpp"
#include "cursor_private/cursor_entry_points.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "support/one_shot.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <variant>

namespace vorn::cursor_private {
namespace {

namespace asio = boost::asio;

// The callback has no context argument: it finds the app here.
std::atomic<App*> g_app{nullptr};

auto native_log() { return support::logger("vorn::cursor_private::native"); }

// Status or error text; nothing at all when the work was dropped unrun.
using ToggleReply = std::variant<CursorPrivateStatus, std::string>;

// The main-thread half: the module's toggle, then the status it left.
ToggleReply run_cursor_toggle_on_main(App& app) {
    // The status is read after the toggle on the same thread, so a change the module reports
    // before the toggle returns is already in the answer.
    vorn_cursor_toggle();
    try {
        return read_cursor_private_status(app);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace

void start_private_cursor(App& app) {
    // The desktop is bound and the app pointer stored before the post: the main thread may run the
    // posted start at once, and a callback that finds no app drops its change.
    bind_cursor_desktop(app.platform().main_thread(), app.platform().cursor());
    g_app.store(&app);
    try {
        app.platform().main_thread().post([] { vorn_cursor_init(&on_cursor_private_changed); });
    } catch (const std::exception&) {
        // The module then never starts; the status stays at revision 0.
    }
}

void on_cursor_private_changed(bool active, bool supported, const char* error) {
    App* app = g_app.load();
    if (app == nullptr) return;
    std::optional<std::string> text;
    if (error != nullptr) {
        // The text ends with the call, so the status keeps its own copy, made valid UTF-8 because
        // the JSON library refuses to write anything else.
        text = support::to_valid_utf8(error);
        native_log()->warn("Private cursor: {}", *text);
    }
    CursorPrivateStatus copy;
    try {
        // The copy is taken in the same call that changes the status, so the event carries the
        // revision of this very change.
        copy = app->state<CursorPrivateState>().status.with([&](CursorPrivateStatus& s) {
            s.enabled = active;
            s.supported = supported;
            s.error = text;
            ++s.revision;
            return s;
        });
    } catch (const std::exception&) {
        return;
    }
    app->emit("cursor-private:changed", serialize_cursor_private_status(copy));
}

CursorPrivateStatus read_cursor_private_status(App& app) {
    return app.state<CursorPrivateState>().status.with([](CursorPrivateStatus& s) { return s; });
}

nlohmann::ordered_json serialize_cursor_private_status(const CursorPrivateStatus& status) {
    nlohmann::ordered_json out;
    out["supported"] = status.supported;
    out["enabled"] = status.enabled;
    out["error"] = status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json();
    out["revision"] = status.revision;
    return out;
}

asio::awaitable<CursorPrivateStatus> toggle_private_cursor(App& app) {
    auto& main_thread = app.platform().main_thread();
    std::optional<ToggleReply> reply = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                                                     void(std::optional<ToggleReply>)>(
        [&app, &main_thread](auto handler) {
            // Shared by the posted work and the catch below: a post that throws is answered with
            // its text.
            auto sender = std::make_shared<support::OneShot<ToggleReply, decltype(handler)>>(std::move(handler));
            try {
                main_thread.post([&app, sender] { sender->send(run_cursor_toggle_on_main(app)); });
            } catch (const std::exception& e) {
                sender->send(std::string(e.what()));
            }
        },
        asio::use_awaitable);
    if (!reply) throw CommandError("channel closed");
    if (auto* text = std::get_if<std::string>(&*reply)) throw CommandError(*text);
    co_return std::get<CursorPrivateStatus>(*reply);
}

}  // namespace vorn::cursor_private
