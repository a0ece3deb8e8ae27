#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vorn {
class CommandTable;
struct CommandCall;
}  // namespace vorn

namespace vorn::notes {

// The notes and folders commands.
void register_commands(CommandTable& table);

// The bodies of the four notes commands the dispatcher answers itself; the
// two listings answer JSON text (CommandTable::sync_text).
std::string get_manual_notes_command(CommandCall& call);
std::string get_automatic_notes_command(CommandCall& call);
nlohmann::ordered_json clear_all_notes_command(CommandCall& call);
nlohmann::ordered_json cleanup_old_notes_command(CommandCall& call);

}  // namespace vorn::notes
