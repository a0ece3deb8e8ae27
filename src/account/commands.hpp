#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::account {

// get_auth_state, save_token, clear_token, validate_token, refresh_token.
void register_commands(CommandTable& table);

}  // namespace vorn::account
