/*
 * Binds the two settings commands to the store: one answers with the current record, the other
 * reads its argument with the strict read_app_settings before saving.
 */
#include "settings/commands.hpp"

#include "core/command_table.hpp"
#include "settings/settings_store.hpp"

namespace vorn::settings {

void register_commands(CommandTable& table) {
    table.sync("get_settings", [](CommandCall& call) -> CommandValue { return settings_answer(call.app); });
    table.sync("save_settings", [](CommandCall& call) -> CommandValue {
        save_settings(call.app, call.args.record("settings", read_app_settings));
        return nullptr;
    });
}

}  // namespace vorn::settings
