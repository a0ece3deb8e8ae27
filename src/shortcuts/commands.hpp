#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::shortcuts {

// register_app_shortcut and take_pending_screen_analysis.
void register_commands(CommandTable& table);

}  // namespace vorn::shortcuts
