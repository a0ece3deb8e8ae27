#include "onboarding/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::onboarding {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"get_permissions_status", K::sync, {}, {}},
        {"request_screen_capture_access", K::sync, {}, {}, R::boolean},
        {"get_microphone_status", K::sync, {}, {}},
        {"open_settings_pane", K::sync, {{"kind", T::string, false}}, {}, R::none},
        {"get_tutorial_status", K::sync, {}, {}},
        {"complete_tutorial", K::sync, {}, {}, R::none},
        {"restart_tutorial", K::sync, {}, {}, R::none},
        {"get_local_identity", K::sync, {}, {}},
        {"set_intro_blur", K::sync, {{"enabled", T::boolean, false}}, {}, R::none},
        {"open_whats_new_window", K::async, {}, {}, R::none},
    };
    return list;
}

}  // namespace vorn::onboarding
