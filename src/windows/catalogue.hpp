#pragma once

#include "platform/window_system.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorn::windows {

enum class WindowGroup { main, docked, overlay, system, detached_note, hub_brightness, whats_new, notch };

// One row of the window catalogue: every label the app knows, its route
// (the location hash after "#/"), title and inner size in logical points.
struct CatalogueEntry {
    std::string_view label;
    std::string_view route;
    std::string_view title;
    double width;
    double height;
    WindowGroup group;
};

const CatalogueEntry* find_catalogue_entry(std::string_view label);

// "/#/listen": the page a window of this route is built with.
std::string page_for_route(std::string_view route);
// "window.location.hash = '#/listen';": run before the page's scripts on every
// load, so a reload lands on the window's own view again.
std::string startup_script(std::string_view route);

// The options of each group, from the catalogue's option table.
platform::WindowOptions floating_window_options(const CatalogueEntry& entry);
platform::WindowOptions system_window_options(const CatalogueEntry& entry);

}  // namespace vorn::windows
