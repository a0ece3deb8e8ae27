#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::windows {

// One per system window: true while the program itself closes the window, so
// that only a user's close quits the app.
template <class Label>
struct WindowCloseFlag {
    static constexpr std::string_view k_name = Label::k_flag_name;
    std::atomic<bool> program_close{false};
};
struct AuthLabel {
    static constexpr std::string_view k_flag_name = "WindowCloseFlag(auth)";
};
struct PermissionsLabel {
    static constexpr std::string_view k_flag_name = "WindowCloseFlag(permissions)";
};
struct UpdateLabel {
    static constexpr std::string_view k_flag_name = "WindowCloseFlag(update)";
};

// Shows (auth, permissions) or leaves alone (update) an existing window, or
// builds it and posts its finishing task. Throws CommandError with the
// shell's text when building fails.
boost::asio::awaitable<void> open_system_window(App& app, std::string label);

// The finishing task: solid background, the close flag, the close handler,
// and shown unless it is "update". On the main thread.
void finish_system_window(App& app, const std::string& label);

// A program close of a system window: never quits the app. On the main thread.
void close_system_window(App& app, const std::string& label);

}  // namespace vorn::windows
