/*
 * Answers that no background cursor facility exists and logs the reason on the first call only,
 * the once_flag being shared by all threads and instances.
 */
#include "platform/linux/x11_cursor_control.hpp"

#include "support/log.hpp"

#include <mutex>

namespace vorn::platform::linux_desktop {

bool X11CursorControl::background_facility_available() {
    static std::once_flag logged;
    std::call_once(logged, [] {
        support::logger("vorn::platform")
            ->info("The private cursor is not available on X11: no window can be kept out of a screen capture, "
                   "and capture tools draw the server's cursor themselves.");
    });
    return false;
}

}  // namespace vorn::platform::linux_desktop
