#pragma once

#include <filesystem>
#include <vector>

namespace vorn {
class App;
class CommandTable;
struct CommandSpec;
}  // namespace vorn

namespace vorn::updater {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// check_for_update and install_update.
void register_commands(CommandTable& table);

// The folder that holds this copy's bin/ and resources/: the resources
// folder's parent.
std::filesystem::path install_root(const App& app);

// Restarts on `<root>/bin/vorn` once the exit work has run.
void restart_application(App& app);

}  // namespace vorn::updater
