#pragma once

#include "settings/app_settings.hpp"
#include "shortcuts/hide_state.hpp"
#include "shortcuts/shortcut_map.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::shortcuts {

// The ten kinds, in the order the defaults are registered at start-up.
inline constexpr std::array<std::string_view, 10> k_kinds{
    "listen", "answer", "panel", "notes", "context", "hide", "opacity", "opacity_up", "opacity_down", "cursor_private"};

bool is_shortcut_kind(std::string_view kind);

// Registers, replaces (blank: removes) the shortcut of one kind. The new hot
// key is grabbed before the old one is released, so a failure at any step
// leaves the kind's old shortcut in force. Gives the error text on failure.
// Needs the GlobalShortcutPlugin state.
std::optional<std::string> register_global_shortcut(App& app, ShortcutMap& map, HideState& hide,
                                                    const std::string& kind, const std::string& accelerator);

// The setup step: installs the plug-in over the desktop's hot keys, then
// registers the stored accelerators in the kinds' order, warning for each
// that fails.
void register_default_shortcuts(App& app, const settings::AppSettings& settings);

}  // namespace vorn::shortcuts
