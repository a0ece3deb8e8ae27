#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::capture {

// Monitors, screen capture, the screen watch and the chat-frame capture.
void register_screen_commands(CommandTable& table);

}  // namespace vorn::capture
