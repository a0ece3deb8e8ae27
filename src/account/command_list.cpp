#include "account/commands.hpp"

#include "account/auth_token_cache.hpp"
#include "core/command_signature.hpp"

namespace vorn::account {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"sign_in", K::async, {}, {}, R::none},
        {"save_token", K::sync, {{"token", T::string, false}}, states<AuthTokenCache>(), R::none},
        {"clear_token", K::sync, {}, states<AuthTokenCache>(), R::none},
        {"get_auth_state", K::async, {}, {}},
        {"validate_token", K::async, {{"token", T::string, false}}, {}},
        {"refresh_token", K::async, {{"token", T::string, false}}, {}, R::string},
    };
    return list;
}

}  // namespace vorn::account
