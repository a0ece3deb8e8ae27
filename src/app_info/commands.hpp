#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::app_info {

// get_version, get_platform, get_app_info, open_external.
void register_commands(CommandTable& table);

}  // namespace vorn::app_info
