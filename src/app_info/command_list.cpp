#include "app_info/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::app_info {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"get_version", K::sync, {}, {}, R::string},
        {"get_platform", K::sync, {}, {}, R::string},
        {"get_app_info", K::sync, {}, {}},
        {"open_external", K::sync, {{"url", T::string, false}}, {}, R::none},
    };
    return list;
}

}  // namespace vorn::app_info
