#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::settings {

// get_settings, save_settings.
void register_commands(CommandTable& table);

}  // namespace vorn::settings
