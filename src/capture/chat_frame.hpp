#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::capture {

inline constexpr const char* k_screen_capture_cancelled = "Screen capture cancelled";
inline constexpr auto k_chat_frame_max_age = std::chrono::milliseconds(1500);

// One picture for a chat message, as the watch state's manual frame: the
// watch's newest frame of the same monitor when it is at most
// min(maxAgeMs, 1500) ms old (absent: never reused), else a new capture.
// Answers the frame reference {"id", "capturedAt"}. The window hidden or the
// watch reset or restarted before the picture is stored gives "Screen
// capture cancelled". The capture lock is held from the wait to the end; the
// state's lock never across a wait.
boost::asio::awaitable<nlohmann::ordered_json> capture_chat_frame(App& app, std::optional<std::uint32_t> monitor,
                                                                  std::optional<std::uint64_t> max_age_ms);

// Every 250 ms while the manual frame `id` of `epoch` lives: prunes it once
// old, and resets the watch when the "input" window was hidden.
boost::asio::awaitable<void> watch_manual_frame(App& app, std::uint64_t epoch, std::string id);

}  // namespace vorn::capture
