#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::onboarding {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// get_permissions_status, request_screen_capture_access, get_microphone_status,
// open_settings_pane, get_tutorial_status, complete_tutorial, restart_tutorial,
// get_local_identity, set_intro_blur, open_whats_new_window.
void register_commands(CommandTable& table);

}  // namespace vorn::onboarding
