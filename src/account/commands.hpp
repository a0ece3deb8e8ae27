#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::account {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// get_auth_state, save_token, clear_token, validate_token, refresh_token.
void register_commands(CommandTable& table);

}  // namespace vorn::account
