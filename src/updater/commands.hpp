#pragma once

#include <filesystem>

namespace vorn {
class App;
class CommandTable;
}  // namespace vorn

namespace vorn::updater {

// check_for_update and install_update.
void register_commands(CommandTable& table);

// The folder that holds this copy's bin/ and resources/: the resources
// folder's parent.
std::filesystem::path install_root(const App& app);

// Restarts on `<root>/bin/vorn` once the exit work has run.
void restart_application(App& app);

}  // namespace vorn::updater
