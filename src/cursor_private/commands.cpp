#include "cursor_private/commands.hpp"

#include "core/command_table.hpp"
#include "cursor_private/status_and_toggle.hpp"

namespace vorn::cursor_private {

void register_commands(CommandTable& table) {
    // Reads the last published status; never waits for the main thread.
    table.sync("get_cursor_private_status", [](CommandCall& call) -> CommandValue {
        return serialize_cursor_private_status(read_cursor_private_status(call.app));
    });
    table.async("toggle_cursor_private", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        const CursorPrivateStatus status = co_await toggle_private_cursor(call.app);
        co_return serialize_cursor_private_status(status);
    });
}

}  // namespace vorn::cursor_private
