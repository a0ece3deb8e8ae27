#include "shortcuts/commands.hpp"

#include "core/command_signature.hpp"
#include "shortcuts/hide_state.hpp"
#include "shortcuts/shortcut_map.hpp"

namespace vorn::shortcuts {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"take_pending_screen_analysis", K::sync, {}, {}, R::boolean},
        {"register_app_shortcut", K::sync, {{"shortcutType", T::string, false}, {"accelerator", T::string, false}}, states<ShortcutMap, HideState>(), R::none},
    };
    return list;
}

}  // namespace vorn::shortcuts
