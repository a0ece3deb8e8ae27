#include "windows/commands.hpp"

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "platform/platform.hpp"
#include "windows/system_windows.hpp"

namespace vorn::windows {
namespace {

void register_system_window(CommandTable& table, const char* open, const char* close, std::string label) {
    table.async(open, [label](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_await open_system_window(call.app, label);
        co_return nullptr;
    });
    table.sync(close, [label](CommandCall& call) {
        close_system_window(call.app, label);
        return CommandValue();
    });
}

}  // namespace

void register_commands(CommandTable& table) {
    register_system_window(table, "open_auth_window", "close_auth_window", "auth");
    register_system_window(table, "open_permissions_window", "close_permissions_window", "permissions");
    register_system_window(table, "open_update_window", "close_update_window", "update");
    table.sync("show_update_window", [](CommandCall& call) {
        auto& windows = call.app.platform().windows();
        if (windows.exists("update")) {
            windows.show("update");
            windows.focus("update");
        }
        return CommandValue();
    });
}

}  // namespace vorn::windows
