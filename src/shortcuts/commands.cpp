/*
 * Binds the two shortcut commands to their bodies: each takes what it needs from the call and
 * forwards to the registry or to the pending screen-analysis flag.
 */
#include "shortcuts/commands.hpp"

#include "core/app.hpp"
#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "shortcuts/actions.hpp"
#include "shortcuts/registry.hpp"

namespace vorn::shortcuts {

void register_commands(CommandTable& table) {
    table.sync("register_app_shortcut", [](CommandCall& call) -> CommandValue {
        auto error = register_global_shortcut(call.app, call.app.state<ShortcutMap>(), call.app.state<HideState>(),
                                              call.args.string("shortcutType"), call.args.string("accelerator"));
        // The registry reports failure as text; throwing makes it the command's error.
        if (error) throw CommandError(*error);
        return nullptr;
    });
    table.sync("take_pending_screen_analysis",
               [](CommandCall&) -> CommandValue { return take_pending_screen_analysis(); });
}

}  // namespace vorn::shortcuts
