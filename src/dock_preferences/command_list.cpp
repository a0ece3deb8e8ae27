#include "dock_preferences/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::dock_preferences {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"get_dock_preferences", K::sync, {}, {}},
        {"set_dock_listening", K::sync, {{"active", T::boolean, false}}, {}, R::none},
        {"update_dock_preferences", K::async, {{"visible", T::boolean, true}, {"iconPath", T::string, true}, {"resetIcon", T::boolean, true}, {"iconStyle", T::string, true}, {"animateListen", T::boolean, true}}, {}},
    };
    return list;
}

}  // namespace vorn::dock_preferences
