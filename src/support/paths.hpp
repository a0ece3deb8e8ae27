#pragma once

#include <filesystem>

namespace vorn::support {

inline constexpr const char* k_app_identifier = "com.vorn.app";

// $XDG_DATA_HOME/com.vorn.app (default ~/.local/share/com.vorn.app): databases, settings, page storage.
std::filesystem::path app_data_dir();
// $XDG_STATE_HOME/com.vorn.app/logs (default ~/.local/state/com.vorn.app/logs).
std::filesystem::path app_log_dir();
// $XDG_CACHE_HOME/com.vorn.app (default ~/.cache/com.vorn.app): web view caches.
std::filesystem::path app_cache_dir();
// A private (0700) folder in $XDG_RUNTIME_DIR for sockets; /tmp/com.vorn.app-<uid> without one.
std::filesystem::path app_runtime_dir();

// The folder of the running executable (from /proc/self/exe).
std::filesystem::path executable_dir();
// <exe dir>/../resources: the helpers and static files shipped with the app.
std::filesystem::path resources_dir();

}  // namespace vorn::support
