#pragma once

#include "windows/floating.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::windows {

// "detached-note-" and the note id's ASCII letters, digits, "_" and "-" only:
// the label names the window to the platform and to the page driver, so no
// other byte of an id reaches it. Opening and closing a note's window use it alike.
std::string detached_note_label(std::string_view note_id);

// One window per note, labelled as above: shown and focused when open
// (title and size left as they are), built otherwise. Missing title, width or
// height fall back to "Note", 600 and 700.
boost::asio::awaitable<void> open_detached_note_window(App& app, std::string note_id, std::optional<std::string> title,
                                                       std::optional<double> width, std::optional<double> height);

// The 240 x 40 opacity strip beside the HUB's brightness button, whose
// vertical centre and right edge the HUB gives in its own logical points.
boost::asio::awaitable<void> open_hub_brightness_window(App& app, double content_center_y, double content_right_x);

// 10 points right of the button, centred on it; none when "main" cannot be read.
std::optional<LogicalPoint> hub_brightness_position(App& app, double content_center_y, double content_right_x);

}  // namespace vorn::windows
