/*
 * Declares the call that adds the Dock preference commands.
 */
#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::dock_preferences {

void register_commands(CommandTable& table);

}  // namespace vorn::dock_preferences
