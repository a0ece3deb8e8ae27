#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::app {

// The commands whose bodies live with the dispatcher.
void register_commands(CommandTable& table);

}  // namespace vorn::app
