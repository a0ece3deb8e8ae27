/*
 * Holds the fixed list of windows and turns its rows into creation options. A label is looked up
 * with find_catalogue_entry, and the row found can then go to floating_window_options or
 * system_window_options. Both copy the row's label and size and build the page address and start
 * script from its route; they differ in frame, transparency, centring and stacking. Neither
 * builder checks the row's group, so the caller has to pick the one that suits it, and nothing
 * here creates a window.
 */
#include "windows/catalogue.hpp"

#include "core/native_capture.hpp"
#include "platform/window_labels.hpp"

#include <array>

namespace vorn::windows {
namespace {

// The windows whose pages open the microphone themselves, each in a web
// process of its own; Listen only where the core does not capture for it.
bool captures_in_page(std::string_view label) {
    if (label == platform::k_listen_window) return !native_capture_declared();
    return label == platform::k_practice_window || label == platform::k_permissions_window;
}

using G = WindowGroup;

// "practice" is 1040 wide and between 720 and 800 high (760 by default): its
// creator computes the height; "detached-note-<id>" windows take their own.
constexpr std::array<CatalogueEntry, 14> k_catalogue{{
    {platform::k_main_window, "", "Vorn", 1200, 800, G::main},
    {platform::k_listen_window, "listen", "", 1080, 520, G::docked},
    {platform::k_input_window, "input", "", 760, 400, G::docked},
    {platform::k_panel_window, "panel", "", 900, 600, G::overlay},
    {platform::k_notes_window, "notes", "", 960, 640, G::overlay},
    {platform::k_help_window, "help", "", 460, 640, G::overlay},
    {platform::k_practice_window, "practice", "", 1040, 760, G::overlay},
    {platform::k_hub_brightness_window, "hubbrightness", "", 240, 40, G::hub_brightness},
    {platform::k_auth_window, "auth", "Sign in", 440, 480, G::system},
    {platform::k_permissions_window, "permissions", "Permissions", 640, 720, G::system},
    {platform::k_update_window, "update", "Update Available", 560, 680, G::system},
    {platform::k_whats_new_window, "whatsnew", "Vorn", 440, 380, G::whats_new},
    {platform::k_notch_window, "notch", "", 400, 80, G::notch},
    {platform::k_detached_note_window_prefix, "detached-note?noteId=", "Note", 600, 700, G::detached_note},
}};

}  // namespace

const CatalogueEntry* find_catalogue_entry(std::string_view label) {
    for (const auto& e : k_catalogue) {
        // The detached-note row holds a prefix shared by many windows, so it matches by its
        // beginning; the others need the exact label. The pointer refers to the constant table and
        // stays valid for the whole run.
        if (e.group == G::detached_note ? label.starts_with(e.label) : label == e.label) return &e;
    }
    // An unknown label gives null, so test the result before using it.
    return nullptr;
}

std::string page_for_route(std::string_view route) { return "/#/" + std::string(route); }

std::string startup_script(std::string_view route) {
    return "window.location.hash = '#/" + std::string(route) + "';";
}

platform::WindowOptions floating_window_options(const CatalogueEntry& entry) {
    platform::WindowOptions o;
    o.label = std::string(entry.label);
    o.url = page_for_route(entry.route);
    o.init_script = startup_script(entry.route);
    // The row's own title is not used for these frameless windows.
    o.title = "";
    o.width = entry.width;
    o.height = entry.height;
    o.resizable = false;
    // The window is created hidden and stays unseen until something shows it.
    o.visible = false;
    o.transparent = true;
    o.decorations = false;
    o.always_on_top = true;
    o.content_protected = true;
    o.center = false;
    // Panels stay out of the taskbar: "main" and the framed windows stand for the app there.
    o.skip_taskbar = true;
    // For "listen" the answer depends on native_capture_declared() at the time of this call, not
    // on the table.
    o.own_web_process = captures_in_page(entry.label);
    return o;
}

platform::WindowOptions system_window_options(const CatalogueEntry& entry) {
    platform::WindowOptions o;
    o.label = std::string(entry.label);
    o.url = page_for_route(entry.route);
    o.init_script = startup_script(entry.route);
    o.title = std::string(entry.title);
    o.width = entry.width;
    o.height = entry.height;
    // Sign-in keeps its fixed 440 x 480, which lies below the 480 x 560 minimum set for the
    // others; those open at 640 x 720 and 560 x 680, both above it.
    const bool sign_in = entry.label == platform::k_auth_window;
    o.resizable = !sign_in;
    if (!sign_in) {
        o.min_width = 480;
        o.min_height = 560;
    }
    // The update window starts hidden and is brought up by the "show_update_window" command; the
    // other system windows appear at once.
    o.visible = entry.label != platform::k_update_window;
    o.transparent = false;
    o.decorations = true;
    o.always_on_top = entry.label != platform::k_permissions_window;
    o.content_protected = true;
    o.center = true;
    o.own_web_process = captures_in_page(entry.label);
    return o;
}

}  // namespace vorn::windows
