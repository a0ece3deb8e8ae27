#pragma once

namespace vorn {
class CommandTable;
}

namespace vorn::training {

// practice_prep_sheet, practice_review, training_turn and research_company.
void register_commands(CommandTable& table);

}  // namespace vorn::training
