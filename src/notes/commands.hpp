#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
struct CommandCall;
}  // namespace vorn

namespace vorn::notes {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// The notes and folders commands, with the four the dispatcher answers
// inside its call (get_automatic_notes, get_manual_notes, clear_all_notes,
// cleanup_old_notes).
void register_commands(CommandTable& table);

}  // namespace vorn::notes
