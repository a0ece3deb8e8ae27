#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::cursor_private {

void register_commands(CommandTable& table);

}  // namespace vorn::cursor_private
