#include "app/inline_commands.hpp"

#include "app/sign_out.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "platform/platform.hpp"

namespace vorn::app {

void register_commands(CommandTable& table) {
    table.sync("quit", [](CommandCall& call) {
        call.app.platform().quit();
        return nlohmann::json();
    });
    table.sync("close_whats_new_window", [](CommandCall& call) {
        auto& windows = call.app.platform().windows();
        if (windows.exists("whatsnew")) windows.close("whatsnew");
        return nlohmann::json();
    });
    table.sync("sign_out", [](CommandCall& call) {
        sign_out(call.app);
        return CommandValue();
    });
}

}  // namespace vorn::app
