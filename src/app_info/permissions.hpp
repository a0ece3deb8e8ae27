#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::app_info {

// Screen recording and accessibility on X11: no system prompt guards them, so
// both read "granted" and a request for screen capture answers true.
void register_permission_commands(CommandTable& table);

}  // namespace vorn::app_info
