#include "cursor_private/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::cursor_private {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    static const std::vector<CommandSpec> list = {
        {"get_cursor_private_status", K::sync, {}, {}},
        {"toggle_cursor_private", K::async, {}, {}},
    };
    return list;
}

}  // namespace vorn::cursor_private
