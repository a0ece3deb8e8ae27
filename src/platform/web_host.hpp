#pragma once

#include "platform/icon_image.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

struct WebResponse {
    std::string bytes;
    std::string content_type;
};

// What the shell gives the window system so that every web view can load the
// app's pages and talk to the core. The window system knows nothing else of
// the app.
struct WebHost {
    // The app's own URL scheme; pages live at <scheme>://localhost/.
    std::string scheme;
    // An extra origin pages may load from (the development server), or empty.
    std::string dev_origin;
    // Answers a request for a path of the app's scheme; nullopt is "not found".
    std::function<std::optional<WebResponse>(std::string_view path)> serve;
    // One message posted by a page: the label is that of the web view that
    // delivered it, never anything the page wrote; `local_page` says whether
    // that view shows one of the app's own pages. `reply` may be called from
    // any thread, exactly once.
    std::function<void(const std::string& label, bool local_page, std::string message,
                       std::function<void(std::string)> reply)>
        on_message;
    // The scripts that run first in every page of window `label`, before the
    // window's own start-up script and the page's scripts.
    std::function<std::string(const std::string& label)> page_script;
    // A link the page asked to open outside the app (already scheme-checked by the caller).
    std::function<void(const std::string& url)> open_external;
    // The icon every window carries while the app sets none of its own.
    std::optional<IconImage> default_icon;
    // Forward each page's console to standard output (development and tests).
    bool console_to_stdout = false;
};

}  // namespace vorn::platform
