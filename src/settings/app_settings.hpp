#pragma once

#include "support/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::settings {

using support::describe_json;
using support::JsonReadError;
using support::parse_strict_json;

// The global-shortcut accelerators, stored as they come: the shortcut
// registration parses them.
struct Shortcuts {
    std::string listen;
    std::string answer;
    std::string panel;
    std::string notes;
    std::string context;
    std::string hide;
    std::string opacity;
    std::string opacity_up;
    std::string opacity_down;
    std::string cursor_private;

    bool operator==(const Shortcuts&) const = default;
};

// The native copy of the user's settings. Only the accelerators and
// hasSeenTutorial are read natively; the rest is held for the pages.
struct AppSettings {
    std::string audio_source;
    std::string quality_mode;
    bool always_on_top = true;
    std::uint32_t auto_delete_days = 30;  // 0: never
    bool enable_notifications = true;
    bool has_seen_tutorial = false;
    Shortcuts shortcuts;

    bool operator==(const AppSettings&) const = default;
};

AppSettings default_app_settings();
Shortcuts default_shortcuts();

// Reads an object (members by exact key, missing ones at their default,
// unknown ones ignored) or an array (members by position, a shorter one
// leaves the rest at their default). Throws JsonReadError with the first
// fault; duplicate keys are caught earlier, by parse_strict_json.
AppSettings read_app_settings(const nlohmann::json& value);
// For a stored value: the same rules, except that a member that cannot be read
// takes its default and the others are kept; `faults` receives one text per
// such member (a stored value that is no record at all gives the defaults).
AppSettings read_app_settings_keeping(const nlohmann::json& value, std::vector<std::string>& faults);
Shortcuts read_shortcuts(const nlohmann::json& value);

// Members in declaration order.
nlohmann::ordered_json to_json(const AppSettings& settings);
nlohmann::ordered_json to_json(const Shortcuts& shortcuts);

// The accelerators with the shortcut kind each is registered under, in the
// order the setup step registers them.
struct ShortcutRow {
    std::string_view kind;
    std::string accelerator;
};
std::array<ShortcutRow, 10> default_shortcut_rows(const Shortcuts& shortcuts);

}  // namespace vorn::settings
