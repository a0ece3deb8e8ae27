#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::shortcuts {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// register_app_shortcut and take_pending_screen_analysis.
void register_commands(CommandTable& table);

}  // namespace vorn::shortcuts
