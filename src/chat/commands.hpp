#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::chat {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// stream_chat and stream_claude_chat.
void register_commands(CommandTable& table);

}  // namespace vorn::chat
