/*
 * Turns a monitor's contents into a JPEG data URL, and the monitor list into JSON.
 * capture_monitor_jpeg and list_capture_monitors are the coroutine entry points: each hands its
 * blocking work to run_blocking and rethrows a failure as CommandError. Inside the capture job the
 * picture passes from choose_monitor through the grab, screen_rgb, a resize if it is too large,
 * and encode_jpeg to base64. The job lists the monitors anew for each capture, so an id from an
 * earlier list is checked again.
 */
#include "capture/screen_capture.hpp"

#include "core/app.hpp"
#include "capture/screen_jpeg.hpp"
#include "platform/platform.hpp"
#include "support/base64.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

#include <algorithm>

namespace vorn::capture {
namespace {

auto log() { return support::logger("vorn::capture"); }

// What the blocking job hands back: a data URL, or the text of a capture
// that failed. Anything else it throws is a failure of the job itself.
struct CaptureOutcome {
    std::string data_url;
    // Set exactly when the capture failed; data_url is then empty.
    std::optional<std::string> failure;
};

}  // namespace

nlohmann::ordered_json capture_monitor_json(const CaptureMonitor& m) {
    nlohmann::ordered_json j;
    j["id"] = m.id;
    j["name"] = m.name;
    j["width"] = m.width;
    j["height"] = m.height;
    j["primary"] = m.primary;
    return j;
}

std::vector<CaptureMonitor> read_capture_monitors(platform::ScreenSource& screens) {
    std::vector<CaptureMonitor> list;
    for (const auto& m : screens.monitors()) list.push_back({m.id, m.name, m.width, m.height, m.primary});
    return list;
}

platform::ScreenMonitor choose_monitor(const std::vector<platform::ScreenMonitor>& monitors,
                                       std::optional<std::uint32_t> id) {
    // An explicit id does not fall back to another screen: with monitors 1 and 2 listed, id 7
    // throws, and an empty list gives the same text as an unknown id.
    if (id) {
        auto it = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == *id; });
        if (it == monitors.end()) throw CommandError(k_selected_screen_unavailable);
        return *it;
    }
    if (monitors.empty()) throw CommandError(k_no_screen_available);
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    return primary != monitors.end() ? *primary : monitors.front();
}

RgbImage screen_rgb(const platform::ScreenImage& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    // This check has to come before `needed` is computed: with a height of 0, height - 1 would
    // wrap around in unsigned arithmetic.
    if (image.width == 0 || image.height == 0) throw platform::ScreenError("the screen picture is empty");
    if (image.stride < row_bytes) throw platform::ScreenError("the screen picture's rows overlap");
    // The last row needs no padding after it. At width 2, height 3 and stride 12, row_bytes is 8
    // and 12 * 2 + 8 = 32 bytes suffice, not 36.
    const std::size_t needed = image.stride * (image.height - 1) + row_bytes;
    if (image.pixels.size() < needed)
        throw platform::ScreenError("the screen picture holds " + std::to_string(image.pixels.size()) + " bytes, " +
                                    std::to_string(needed) + " needed");
    RgbImage rgb;
    rgb.width = image.width;
    rgb.height = image.height;
    rgb.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    std::uint8_t* out = rgb.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.pixels.data() + y * image.stride;
        for (std::uint32_t x = 0; x < image.width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return rgb;
}

std::string capture_jpeg_data_url(platform::ScreenSource& screens, std::optional<std::uint32_t> monitor) {
    const auto chosen = choose_monitor(screens.monitors(), monitor);
    RgbImage rgb = screen_rgb(screens.grab(chosen));
    const ImageSize size = fit_capture_size(rgb.width, rgb.height);
    // Resizing to the same size would copy the whole picture, so one already within the bounds
    // goes straight to the encoder.
    if (size.width != rgb.width || size.height != rgb.height) rgb = lanczos3_resize(rgb, size);
    return k_jpeg_data_url_prefix + support::base64_encode(encode_jpeg(rgb));
}

boost::asio::awaitable<std::string> capture_monitor_jpeg(App& app, std::optional<std::uint32_t> monitor) {
    auto job = [&screens = app.platform().screens(), monitor]() -> CaptureOutcome {
        try {
            return {capture_jpeg_data_url(screens, monitor), std::nullopt};
        } catch (const std::runtime_error& e) {
            // The text travels back as a value, which keeps a failed capture apart from a failed
            // job: an exception of another kind, such as std::bad_alloc, passes this handler and
            // is reported below with the "screen capture task failed" prefix.
            return {{}, std::string(e.what())};
        }
    };
    CaptureOutcome outcome;
    try {
        outcome = co_await app.runtime().run_blocking(std::move(job));
    } catch (const std::exception& e) {
        throw CommandError(std::string("screen capture task failed: ") + e.what());
    }
    if (outcome.failure) {
        log()->warn("[capture] screen capture failed: {}", *outcome.failure);
        throw CommandError(*outcome.failure);
    }
    co_return std::move(outcome.data_url);
}

boost::asio::awaitable<nlohmann::ordered_json> list_capture_monitors(App& app) {
    auto job = [&screens = app.platform().screens()] { return read_capture_monitors(screens); };
    std::vector<CaptureMonitor> monitors;
    try {
        monitors = co_await app.runtime().run_blocking(std::move(job));
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
    // Starts as an array so that an empty monitor list answers as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& m : monitors) list.push_back(capture_monitor_json(m));
    co_return list;
}

}  // namespace vorn::capture
