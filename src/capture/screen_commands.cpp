/*
 * Binds the capture functions to their command names in the table. The handlers hold no state:
 * each takes the app and any arguments from the call and passes them on. Commands that wait for a
 * capture or for the monitor list are registered as async, while the watch commands are sync and
 * work on the shared watch state.
 */
#include "capture/screen_commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "capture/chat_frame.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_watch.hpp"

namespace vorn::capture {
namespace {

// An unsigned 32-bit argument, checked by the bridge.
std::optional<std::uint32_t> monitor_argument(const CommandCall& call) {
    auto id = call.args.optional<std::uint64_t>("monitorId");
    // An absent id stays distinct from id 0: without one choose_monitor prefers the primary
    // screen, while 0 is looked up like any other id.
    if (!id) return std::nullopt;
    return static_cast<std::uint32_t>(*id);
}

}  // namespace

void register_screen_commands(CommandTable& table) {
    table.async("list_capture_monitors", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_return co_await list_capture_monitors(call.app);
    });
    table.async("capture_screen", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        // This command reads no monitorId, so it captures the default screen.
        co_return CommandValue(co_await capture_monitor_jpeg(call.app, std::nullopt));
    });
    table.sync("start_screen_watch", [](CommandCall& call) -> CommandValue {
        start_screen_watch(call.app, monitor_argument(call));
        // Null only says that the start was accepted; a capture that fails later shows up as the
        // error in screen_watch_status.
        return nullptr;
    });
    table.sync("stop_screen_watch", [](CommandCall& call) -> CommandValue {
        stop_screen_watch(call.app);
        return nullptr;
    });
    table.sync("screen_watch_status", [](CommandCall& call) -> CommandValue { return screen_watch_status(call.app); });
    table.sync("screen_watch_image", [](CommandCall& call) -> CommandValue {
        return screen_watch_image(call.app, call.args.string("id"));
    });
    table.async("capture_chat_frame", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_return co_await capture_chat_frame(call.app, monitor_argument(call),
                                              call.args.optional<std::uint64_t>("maxAgeMs"));
    });
}

}  // namespace vorn::capture
