#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::app {

// The commands whose bodies live with the dispatcher, and the flows that
// cross features (sign-out).
void register_commands(CommandTable& table);

}  // namespace vorn::app
