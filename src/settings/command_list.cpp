#include "settings/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::settings {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"get_settings", K::sync, {}, {}},
        {"save_settings", K::sync, {{"settings", T::record, false, "AppSettings"}}, {}, R::none},
    };
    return list;
}

}  // namespace vorn::settings
