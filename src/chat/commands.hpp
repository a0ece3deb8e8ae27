#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::chat {

// stream_chat and stream_claude_chat.
void register_commands(CommandTable& table);

}  // namespace vorn::chat
