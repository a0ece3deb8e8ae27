#pragma once

#include <nlohmann/json.hpp>

namespace vorn {
class CommandTable;
struct CommandCall;
}  // namespace vorn

namespace vorn::notes {

// The notes and folders commands.
void register_commands(CommandTable& table);

// The bodies of the four notes commands the dispatcher answers itself.
nlohmann::ordered_json get_manual_notes_command(CommandCall& call);
nlohmann::ordered_json get_automatic_notes_command(CommandCall& call);
nlohmann::ordered_json clear_all_notes_command(CommandCall& call);
nlohmann::ordered_json cleanup_old_notes_command(CommandCall& call);

}  // namespace vorn::notes
