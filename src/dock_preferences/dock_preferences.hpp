#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace vorn {
class App;
}
namespace vorn::settings {
class SettingsStore;
}

namespace vorn::dock_preferences {

// The user's choices for the app's place in the taskbar and its window icon,
// stored under "macDockAppearance". On X11 the Dock icon is the taskbar entry
// of "main" and the framed windows, and the icon of every window.
struct DockPreferences {
    bool visible = true;                 // listed in the taskbar and pager
    std::optional<std::string> icon_png;  // a custom icon: Base64 of a PNG of at most 512 x 512
    std::string icon_style = "classic";  // "classic" or "night"; anything else reads as "classic"
    bool animate_listen = true;

    bool operator==(const DockPreferences&) const = default;
};

// What an update asks for; unset fields stay as stored.
struct DockPreferencesChange {
    std::optional<bool> visible;
    std::optional<std::string> icon_style;  // already checked: "classic" or "night"
    std::optional<std::string> icon;        // a new custom icon from load_custom_dock_icon
    std::optional<bool> animate_listen;
    bool reset_icon = false;
};

// Where the record lives; the app's settings store unless a test puts another in.
using StoreOpener = std::function<settings::SettingsStore&(App&)>;
settings::SettingsStore& default_store(App& app);

// The reading rules of the stored value (throws support::JsonReadError).
DockPreferences read_dock_preferences(const nlohmann::json& value);
// The record as stored and answered, keys in declaration order.
nlohmann::ordered_json serialize_dock_preferences(const DockPreferences& prefs);

// The stored record, the defaults when none is stored. Throws CommandError
// with the store's or the JSON reader's text. Any thread.
DockPreferences load_dock_preferences(App& app, const StoreOpener& open_store = default_store);

// Main thread. The stored visibility (visible when unreadable) as the app's
// taskbar presence; a failure is only logged.
void apply_dock_visibility(App& app);
// Main thread. The record's taskbar presence, then its static icon. Throws
// CommandError; the icon stays as it was when the presence fails.
void apply_dock_icon(App& app, const DockPreferences& prefs);
// Main thread, the setup step's last work: the stored record, or the defaults
// after a warning.
void apply_stored_dock_preferences(App& app);
// Main thread: merges the change into the stored record, applies and stores
// it. Gives the stored record or throws CommandError; a failure after the new
// icon was shown puts the previous record back.
DockPreferences apply_dock_preferences_update(App& app, const DockPreferencesChange& change,
                                              const StoreOpener& open_store = default_store);

}  // namespace vorn::dock_preferences
