/*
 * Exposes this namespace's plain functions to the pages as sync commands, turning their strings
 * into JSON values.
 */
#include "app_info/commands.hpp"

#include "core/command_table.hpp"
#include "app_info/app_info.hpp"

namespace vorn::app_info {

void register_commands(CommandTable& table) {
    table.sync("get_version", [](CommandCall&) -> CommandValue { return version(); });
    table.sync("get_platform", [](CommandCall&) -> CommandValue { return platform_name(); });
    table.sync("get_app_info", [](CommandCall&) -> CommandValue {
        CommandValue info = CommandValue::object();
        info["version"] = version();
        info["platform"] = platform_name();
        info["arch"] = architecture();
        return info;
    });
    table.sync("open_external", [](CommandCall& call) -> CommandValue {
        open_external(call.app, call.args.string("url"));
        // Refused addresses and opener failures throw before this point, so null means that the
        // address was handed over.
        return nullptr;
    });
}

}  // namespace vorn::app_info
