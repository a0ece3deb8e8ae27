#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::capture {

void register_commands(CommandTable& table);

}  // namespace vorn::capture
