/*
 * Keeps one accelerator per shortcut kind and turns each change into grabs and releases on the
 * plug-in. A new accelerator is checked for its modifier and for being in use, then grabbed, and
 * the map is written last, so it names what is really held. Start-up sends the stored rows through
 * the same function as later changes.
 */
#include "shortcuts/registry.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "shortcuts/accelerator.hpp"
#include "shortcuts/actions.hpp"
#include "shortcuts/global_shortcut_plugin.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vorn::shortcuts {
namespace {

auto log() { return support::logger("vorn::shortcuts"); }

// Empty text counts as blank, because all_of is true over no characters. The unsigned char
// parameter matters: isspace is undefined for negative values.
bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

bool is_shortcut_kind(std::string_view kind) {
    return std::find(k_kinds.begin(), k_kinds.end(), kind) != k_kinds.end();
}

std::optional<std::string> register_global_shortcut(App& app, ShortcutMap& map, HideState& hide,
                                                    const std::string& kind, const std::string& accelerator) {
    if (!is_shortcut_kind(kind)) return fmt::format("Unknown shortcut type: {}", support::quote_limited(kind));
    auto& plugin = app.state<GlobalShortcutPlugin>();
    // The lock is held throughout, the main thread's grab included, so that
    // registrations never interleave.
    return map.by_kind.with([&](std::map<std::string, std::string>& entries) -> std::optional<std::string> {
        const auto current = entries.find(kind);
        const bool has_old = current != entries.end();
        // Without this early return, setting the same accelerator again would be refused below as
        // already in use, by the kind's own grab.
        if (has_old && current->second == accelerator) return std::nullopt;

        if (is_blank(accelerator)) {
            if (has_old) {
                // Erased only once the release succeeded, so the map does not forget a key that is
                // still grabbed. Removing a kind that has no shortcut is a success.
                if (auto error = plugin.unregister_shortcut(current->second)) return error;
                entries.erase(current);
            }
            return std::nullopt;
        }

        try {
            const auto key = parse_accelerator(accelerator);
            // A bare key taken from every application would make it untypable.
            if (key.modifiers == 0)
                return fmt::format("Shortcut '{}' needs a modifier (Ctrl, Alt or Shift)", support::quote_limited(accelerator));
            // The plug-in holds one handler per key, so registering a taken key would replace the
            // other kind's handler.
            if (plugin.is_registered(key)) return fmt::format("Shortcut '{}' is already in use", support::quote_limited(accelerator));
        } catch (const platform::HotKeyError&) {
            // Reported by the registration below, in the plug-in's own words.
        }

        // The handler keeps its own copy of the context, but hide is a plain pointer: the
        // HideState must outlive the registration.
        ShortcutContext context{kind, &hide};
        auto handler = [context](App& app, platform::HotKeyEvent event) { on_global_shortcut(context, app, event); };
        if (auto error = plugin.register_shortcut(accelerator, std::move(handler))) return error;

        if (has_old) {
            // When the old key cannot be released, the new grab is undone and the map still names
            // the old accelerator.
            if (auto error = plugin.unregister_shortcut(current->second)) {
                (void)plugin.unregister_shortcut(accelerator);
                return error;
            }
        }
        entries[kind] = accelerator;
        return std::nullopt;
    });
}

void register_default_shortcuts(App& app, const settings::AppSettings& settings) {
    // Must come before the loop, since register_global_shortcut fetches this state. A second call
    // keeps the existing plug-in and its grabs.
    if (!app.states().has<GlobalShortcutPlugin>())
        app.manage<GlobalShortcutPlugin>(app, app.platform().global_hotkeys());
    auto& map = app.state<ShortcutMap>();
    auto& hide = app.state<HideState>();
    // A key held for a feature this desktop cannot offer would be taken from
    // every other application for nothing.
    const bool private_cursor_available = app.platform().cursor().background_facility_available();
    for (const auto& [kind, accelerator] : settings::default_shortcut_rows(settings.shortcuts)) {
        if (kind == "cursor_private" && !private_cursor_available) {
            log()->info("No global shortcut for the private cursor: it is not available on this desktop");
            continue;
        }
        // One failure does not stop the rest. If two kinds are stored with the same key, the
        // earlier row gets it and the later one is refused.
        if (auto error = register_global_shortcut(app, map, hide, std::string(kind), accelerator))
            log()->warn("Failed to register default shortcut '{}' ({}): {}", kind, accelerator, *error);
    }
}

}  // namespace vorn::shortcuts
