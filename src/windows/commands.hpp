/*
 * Declares the function that adds the window commands to a command table.
 */
#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::windows {

void register_commands(CommandTable& table);

}  // namespace vorn::windows
