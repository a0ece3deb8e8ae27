#pragma once

#include "platform/window_system.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::windows {

// One screen as the notch measurement sees it, in logical points: its frame
// in a space whose origin is the primary screen's bottom-left corner (y grows
// upwards), the top inset of its safe area, and the widths of the menu-bar
// areas left and right of the camera housing.
struct NotchScreen {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double safe_area_top = 0;
    double top_left_width = 0;
    double top_right_width = 0;
};

// The camera housing, in logical points, with the origin at the primary
// screen's top-left corner and y growing downwards: its left edge, the top of
// its screen, and its width.
struct NotchGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    bool operator==(const NotchGeometry&) const = default;
};

// The first screen (primary first) with a positive top inset, a top-left area
// and room left between the two areas; none without one.
std::optional<NotchGeometry> detect_notch(const std::vector<NotchScreen>& screens);

// The window system's monitors (top-left origin, physical pixels) as the
// measurement's screens.
std::vector<NotchScreen> notch_screens(const std::vector<platform::Monitor>& monitors);

// Measures the app's screens: at once on the main thread, from another thread
// by a wait of at most half a second, after which there is no notch.
std::optional<NotchGeometry> detect_notch(App& app);

// The setup step's notch panel: built only when a screen has a notch, centred
// on it at its top edge, transparent, floating and letting clicks through.
void create_notch_window(App& app);

// The commands' bodies. A missing duration is 4000 ms.
void show_notch_notification(App& app, const std::string& message, const std::string& notif_type,
                             std::optional<std::uint64_t> duration_ms);
// No window "notch": nothing to do.
void set_notch_interactive(App& app, bool interactive);

}  // namespace vorn::windows
