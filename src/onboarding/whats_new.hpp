#pragma once

#include "platform/window_system.hpp"

#include <boost/asio/awaitable.hpp>

namespace vorn {
class App;
}

namespace vorn::onboarding {

// "whatsnew": "/#/whatsnew" with its start-up script, titled "Vorn", 440 x 380,
// centred, framed, fixed size, opaque, on top, out of screen captures, shown
// and focused once built.
platform::WindowOptions whats_new_window_options();

// Focuses an existing window (a failure of that is ignored), never builds a
// second; otherwise builds it. Throws CommandError with the shell's text when
// building fails.
boost::asio::awaitable<void> open_whats_new_window(App& app);

}  // namespace vorn::onboarding
