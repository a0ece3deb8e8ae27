#pragma once

#include "capture/screen_scale.hpp"
#include "platform/screen_source.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::capture {

inline constexpr const char* k_selected_screen_unavailable = "Selected screen unavailable";
inline constexpr const char* k_no_screen_available = "No screen available to capture";
inline constexpr const char* k_jpeg_data_url_prefix = "data:image/jpeg;base64,";

// One entry of the monitor list as the window picks from it.
struct CaptureMonitor {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;
};

// {"id", "name", "width", "height", "primary"}, in this order.
nlohmann::ordered_json capture_monitor_json(const CaptureMonitor& monitor);

// Blocking: the source's monitors in its order.
std::vector<CaptureMonitor> read_capture_monitors(platform::ScreenSource& screens);

// The monitor a capture target names: the given id, which must be listed; or
// the primary one, else the first. Throws CommandError with the Part's texts.
platform::ScreenMonitor choose_monitor(const std::vector<platform::ScreenMonitor>& monitors,
                                       std::optional<std::uint32_t> id);

// The grabbed rows as tight RGB: each row's width * 4 bytes copied, blue and
// red swapped, the fourth byte dropped. Throws ScreenError when the buffer
// holds fewer bytes than the rows need.
RgbImage screen_rgb(const platform::ScreenImage& image);

// Blocking, the whole job: list, choose, grab, scale to fit 1920 x 1080 with
// Lanczos3, encode as JPEG, and give the "data:image/jpeg;base64," URL.
// Throws ScreenError or CommandError.
std::string capture_jpeg_data_url(platform::ScreenSource& screens, std::optional<std::uint32_t> monitor);

// The job on the runtime's blocking pool. A failed capture is logged as
// "[capture] screen capture failed: <text>" and thrown as CommandError with
// that text.
boost::asio::awaitable<std::string> capture_monitor_jpeg(App& app, std::optional<std::uint32_t> monitor);

// The monitor list on the blocking pool, as the command answers it.
boost::asio::awaitable<nlohmann::ordered_json> list_capture_monitors(App& app);

}  // namespace vorn::capture
