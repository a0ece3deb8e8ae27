#pragma once

#include <vector>

namespace vorn {
class CommandTable;
struct CommandSpec;
}

namespace vorn::training {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// practice_prep_sheet, practice_review, training_turn and research_company.
void register_commands(CommandTable& table);

}  // namespace vorn::training
