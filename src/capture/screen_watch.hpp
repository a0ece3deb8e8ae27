#pragma once

#include "capture/screen_watch_state.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::capture {

inline constexpr const char* k_screen_capture_expired = "Screen capture expired";
inline constexpr const char* k_capture_failed = "capture_failed";
inline constexpr auto k_watch_step = std::chrono::milliseconds(250);
inline constexpr auto k_watch_interval = std::chrono::seconds(1);

// {"id", "capturedAt"}, in this order.
nlohmann::ordered_json frame_reference(const WatchFrame& frame);

// A fresh UUID v4, lowercase and hyphenated.
std::string new_frame_id();

// Whether the window "input" exists and says it is shown, asked on the main
// thread; a missing window or a failed query is hidden.
boost::asio::awaitable<bool> is_input_window_visible(App& app);

// Sleeps on the task's executor.
boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

// The watch commands. A start with the monitor the active watch follows does
// nothing; otherwise it resets, starts a new epoch and spawns the loop.
void start_screen_watch(App& app, std::optional<std::uint32_t> monitor);
void stop_screen_watch(App& app);
nlohmann::ordered_json screen_watch_status(App& app);
std::string screen_watch_image(App& app, const std::string& id);

// The loop of one start: a capture of `monitor` about every second while the
// watch is active under `epoch` and the "input" window is visible.
boost::asio::awaitable<void> run_screen_watch(App& app, std::uint64_t epoch, std::optional<std::uint32_t> monitor);

}  // namespace vorn::capture
