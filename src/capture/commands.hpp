#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::capture {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

void register_commands(CommandTable& table);

}  // namespace vorn::capture
