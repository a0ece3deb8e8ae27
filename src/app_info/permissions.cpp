/*
 * Answers the pages' permission questions from constants and the platform name; no state is read
 * or changed, so repeated calls give the same answer.
 */
#include "app_info/permissions.hpp"

#include "app/command_table.hpp"
#include "app_info/app_info.hpp"

namespace vorn::app_info {

void register_permission_commands(CommandTable& table) {
    table.sync("get_permissions_status", [](CommandCall&) -> CommandValue {
        CommandValue status = CommandValue::object();
        status["screen"] = "granted";
        status["accessibility"] = "granted";
        status["platform"] = platform_name();
        return status;
    });
    table.sync("request_screen_capture_access", [](CommandCall&) -> CommandValue { return true; });
}

}  // namespace vorn::app_info
