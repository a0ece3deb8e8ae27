#include "training/commands.hpp"

#include "core/command_signature.hpp"

namespace vorn::training {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    static const std::vector<CommandSpec> list = {
        {"training_turn", K::async, {{"request", T::record, false, "TrainingRequest"}, {"token", T::string, false}}, {}},
        {"practice_prep_sheet", K::async, {{"request", T::record, false, "PrepSheetRequest"}, {"token", T::string, false}}, {}},
        {"practice_review", K::async, {{"request", T::record, false, "PracticeReviewRequest"}, {"token", T::string, false}}, {}},
        {"research_company", K::async, {{"request", T::record, false, "CompanyResearchRequest"}, {"token", T::string, false}}, {}},
    };
    return list;
}

}  // namespace vorn::training
