#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

// Where the desktop looks for applications and their defaults.
struct DesktopFolders {
    std::filesystem::path data_home;    // $XDG_DATA_HOME: applications/, icons/
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME: mimeapps.list
};

// The user's folders from the environment ($XDG_DATA_HOME, else ~/.local/share;
// $XDG_CONFIG_HOME, else ~/.config). Throws std::runtime_error without a home.
DesktopFolders desktop_folders_from_environment();

// Makes the copy whose executable is `executable` (an absolute path) the
// desktop's handler of vorn:// links: `<data>/applications/vorn.desktop` made
// from `<resources>/vorn.desktop` with the executable as Exec, the default for
// x-scheme-handler/vorn in `<config>/mimeapps.list`, and the hicolor icons of
// `<resources>/icons/hicolor` in `<data>/icons/hicolor`. Writes nothing and
// answers false when all of it is already in place. Throws std::runtime_error.
bool register_link_handler(const std::filesystem::path& executable, const std::filesystem::path& resources,
                           const DesktopFolders& folders);

// The Exec value that runs `program` with the opened link as its argument.
// Throws std::invalid_argument for a path a desktop entry cannot hold.
std::string desktop_exec_line(const std::filesystem::path& program);

// `list` (a mimeapps.list's text) with `desktop_id` as the default of `mime_type`,
// every other line as it was.
std::string with_default_application(std::string_view list, std::string_view mime_type, std::string_view desktop_id);

}  // namespace vorn::platform
