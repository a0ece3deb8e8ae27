#pragma once

#include "config/permission_manifest.hpp"
#include "platform/window_system.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::shell {
class AssetTable;
}

namespace vorn::config {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build;
};
// Strict semantic version ("1.3.4", "2.0.0-rc.1+abc"); throws std::invalid_argument.
SemVer parse_semver(std::string_view text);

enum class TitleBarStyle { visible = 0, transparent = 1, overlay = 2 };
// Case-insensitive; anything unknown reads as visible.
TitleBarStyle parse_title_bar_style(std::string_view text);

struct Url {
    std::string scheme, host, path;
    int port = -1;
    std::string text;
};
// Absolute http(s) address with a host; throws std::invalid_argument.
Url parse_url(std::string_view text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string project_name;
};

inline constexpr std::size_t k_icon_side = 32;
using WindowIcon = std::array<std::uint8_t, k_icon_side * k_icon_side * 4>;

// The build-time configuration of the shell. Nothing in it is read from disk
// or the environment at run time.
struct ApplicationContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    platform::WindowOptions main_window;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    Url dev_url;
    bool use_dev_server = false;
    nlohmann::json plugins;
    PermissionTables permissions;
    const WindowIcon* default_icon = nullptr;
    const shell::AssetTable* assets = nullptr;
};

ApplicationContext generated_context(const shell::AssetTable& assets);

// The logo, drawn at compile time: a white rounded square carrying a black
// ring whose right side lies under a solid black disc.
const WindowIcon& default_window_icon();

}  // namespace vorn::config
