#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::app_info {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// get_version, get_platform, get_app_info, open_external.
void register_commands(CommandTable& table);

}  // namespace vorn::app_info
