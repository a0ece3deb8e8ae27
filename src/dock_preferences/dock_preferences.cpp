#include "dock_preferences/dock_preferences.hpp"

#include "core/app.hpp"
#include "core/command_error.hpp"
#include "dock_preferences/dock_animation.hpp"
#include "dock_preferences/dock_icon.hpp"
#include "platform/platform.hpp"
#include "settings/settings_store.hpp"
#include "support/base64.hpp"
#include "support/log.hpp"
#include "support/strict_json.hpp"

namespace vorn::dock_preferences {
namespace {

auto log() { return support::logger("vorn::dock_preferences"); }

using Json = nlohmann::json;
using support::JsonReadError;

[[noreturn]] void wrong_type(const Json& v, std::string_view expected, std::string_view key) {
    throw JsonReadError("invalid type: " + support::describe_json(v) + ", expected " + std::string(expected) + " at `" +
                        std::string(key) + "`");
}

bool read_flag(const Json& v, std::string_view key) {
    if (!v.is_boolean()) wrong_type(v, "a boolean", key);
    return v.get<bool>();
}

std::string read_text(const Json& v, std::string_view key) {
    if (!v.is_string()) wrong_type(v, "a string", key);
    return v.get<std::string>();
}

// The static icon of a record: the custom picture, frame 0 of the night
// strip, or none (the default window icon stands for "classic").
std::optional<platform::IconImage> static_icon(const DockPreferences& prefs) {
    if (prefs.icon_png) {
        std::string bytes;
        try {
            bytes = support::base64_decode(*prefs.icon_png);
        } catch (const std::invalid_argument& e) {
            throw CommandError(e.what());
        }
        return make_dock_icon_image(bytes);
    }
    if (prefs.icon_style == "night") {
        const auto& frames = night_dock_frames();
        if (frames.empty()) return std::nullopt;
        return make_dock_icon_image(frames.front());
    }
    return std::nullopt;
}

void set_presence(App& app, bool visible) {
    try {
        app.platform().windows().set_taskbar_presence(visible);
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
}

// Puts a record back after a failed step; its own failure changes nothing more.
void apply_quietly(App& app, const DockPreferences& prefs) {
    try {
        apply_dock_icon(app, prefs);
    } catch (const std::exception& e) {
        log()->debug("[dock] the previous icon could not be put back: {}", e.what());
    }
}

}  // namespace

settings::SettingsStore& default_store(App& app) { return settings::settings_store(app); }

DockPreferences read_dock_preferences(const Json& value) {
    if (!value.is_object())
        throw JsonReadError("invalid type: " + support::describe_json(value) + ", expected struct DockPreferences");
    DockPreferences prefs;
    if (auto it = value.find("visible"); it != value.end()) prefs.visible = read_flag(*it, "visible");
    if (auto it = value.find("iconPng"); it != value.end() && !it->is_null())
        prefs.icon_png = read_text(*it, "iconPng");
    if (auto it = value.find("iconStyle"); it != value.end()) prefs.icon_style = read_text(*it, "iconStyle");
    if (auto it = value.find("animateListen"); it != value.end())
        prefs.animate_listen = read_flag(*it, "animateListen");
    return prefs;
}

nlohmann::ordered_json serialize_dock_preferences(const DockPreferences& prefs) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["visible"] = prefs.visible;
    out["iconPng"] = prefs.icon_png ? nlohmann::ordered_json(*prefs.icon_png) : nlohmann::ordered_json();
    out["iconStyle"] = prefs.icon_style;
    out["animateListen"] = prefs.animate_listen;
    return out;
}

DockPreferences load_dock_preferences(App& app, const StoreOpener& open_store) {
    std::optional<std::string> text;
    try {
        text = open_store(app).get_text(settings::k_dock_appearance_key);
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
    if (!text) return {};
    try {
        // The strict parse refuses a key given twice.
        return read_dock_preferences(support::parse_strict_json(*text));
    } catch (const JsonReadError& e) {
        throw CommandError(e.what());
    }
}

void apply_dock_visibility(App& app) {
    bool visible = true;
    try {
        visible = load_dock_preferences(app).visible;
    } catch (const std::exception&) {
        // Unreadable: the app stays in the taskbar.
    }
    try {
        app.platform().windows().set_taskbar_presence(visible);
    } catch (const std::exception& e) {
        log()->warn("Dock policy: {}", e.what());
    }
}

void apply_dock_icon(App& app, const DockPreferences& prefs) {
    // 1. Choose the image (its faults come first: nothing changes then).
    const std::optional<platform::IconImage> icon = static_icon(prefs);
    // 2. The taskbar presence; if it fails, the icon stays as it was.
    set_presence(app, prefs.visible);
    // 3. The icon of every window, or the default one.
    try {
        app.platform().windows().set_app_icon(icon);
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
}

void apply_stored_dock_preferences(App& app) {
    try {
        apply_dock_icon(app, load_dock_preferences(app));
    } catch (const std::exception& e) {
        log()->warn("Dock preferences not applied: {}", e.what());
        apply_quietly(app, DockPreferences{});
    }
}

DockPreferences apply_dock_preferences_update(App& app, const DockPreferencesChange& change,
                                              const StoreOpener& open_store) {
    // 1. The record stored now; an unreadable one is never rewritten.
    const DockPreferences prev = load_dock_preferences(app, open_store);
    // 2. The change merged in, in a fixed order; a style change keeps a custom icon.
    DockPreferences next = prev;
    if (change.visible) next.visible = *change.visible;
    if (change.icon_style) next.icon_style = *change.icon_style;
    if (change.animate_listen) next.animate_listen = *change.animate_listen;
    if (change.reset_icon) {
        next.icon_png.reset();
    } else if (change.icon) {
        next.icon_png = change.icon;
    }
    // 3. Shown first; a record that cannot be shown is not stored.
    try {
        apply_dock_icon(app, next);
    } catch (const std::exception&) {
        apply_quietly(app, prev);
        throw;
    }
    // 4. The store. Unlike the shown icon, a store that cannot be opened
    // stores nothing: the previous record is shown again, so that what the
    // windows show keeps matching what is stored.
    settings::SettingsStore* store = nullptr;
    try {
        store = &open_store(app);
    } catch (const std::exception& e) {
        apply_quietly(app, prev);
        throw CommandError(e.what());
    }
    // 5. Stored and written now; a failed write puts everything back.
    store->set(settings::k_dock_appearance_key, serialize_dock_preferences(next));
    try {
        store->save();
    } catch (const std::exception& e) {
        store->set(settings::k_dock_appearance_key, serialize_dock_preferences(prev));
        apply_quietly(app, prev);
        throw CommandError(e.what());
    }
    // 6. A running animation restarts with the new record, or stops.
    if (dock_listening()) apply_dock_listening(app, true);
    return next;
}

}  // namespace vorn::dock_preferences
