#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::settings {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// get_settings, save_settings.
void register_commands(CommandTable& table);

}  // namespace vorn::settings
