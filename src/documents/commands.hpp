#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::documents {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// The documents commands: the store's readers and clears, the imports and the
// context summary.
void register_commands(CommandTable& table);

}  // namespace vorn::documents
