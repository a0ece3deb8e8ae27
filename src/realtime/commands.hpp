/*
 * Declares the one function that adds this feature's commands to a table.
 */
#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::realtime {

void register_commands(CommandTable& table);

}  // namespace vorn::realtime
