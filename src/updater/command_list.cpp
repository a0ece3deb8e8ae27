#include "updater/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::updater {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"check_for_update", K::async, {}, {}},
        {"install_update", K::async, {}, {}, R::none},
    };
    return list;
}

}  // namespace vorn::updater
