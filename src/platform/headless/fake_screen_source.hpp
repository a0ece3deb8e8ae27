#pragma once

#include "platform/screen_source.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform::headless {

using Rgb = std::array<std::uint8_t, 3>;

// A fake monitor with the picture its grabs hand out.
struct FakeScreen {
    ScreenMonitor monitor;
    ScreenImage image;
};

// The colours of the four quadrants of a painted fake screen, split at half
// its size rounded down: top-left, top-right, bottom-left, bottom-right.
inline constexpr std::array<Rgb, 4> k_quadrant_colours{{{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {230, 230, 230}}};

// A picture filled by `colour_at(x, y)`, its rows padded past width * 4 bytes
// as real grabs may be.
ScreenImage paint_image(std::uint32_t width, std::uint32_t height, const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour_at);

// A monitor at the origin painted in the four quadrant colours.
FakeScreen quadrant_screen(std::uint32_t id, std::uint32_t width, std::uint32_t height, bool primary,
                           std::string name);

// "7:2560x1440*=Studio,9:1280x1024": id, size, "*" for the primary one and
// "=NAME"; without a name "Unknown Monitor <id>". Screens are placed side by
// side and painted in quadrants. Throws std::invalid_argument on bad text.
std::vector<FakeScreen> parse_fake_screens(std::string_view spec);

// Monitors in memory, for tests and for the headless probe: one primary
// 1920x1080 screen, id 1, "Headless", until told otherwise. Failures are
// injected per call kind.
class FakeScreenSource final : public ScreenSource {
public:
    FakeScreenSource();

    std::vector<ScreenMonitor> monitors() override;
    ScreenImage grab(const ScreenMonitor& monitor) override;

    void set_screens(std::vector<FakeScreen> screens);
    // While set, every listing fails with this text.
    void fail_listing(std::optional<std::string> text);
    // The next grab fails with this text.
    void fail_next_grab(std::string text);
    // The next grab hands over one row too few.
    void short_next_grab();
    // Runs at the start of every grab, outside the source's lock: a test
    // holds a capture there to see what happens meanwhile.
    void set_grab_hook(std::function<void(const ScreenMonitor&)> hook);
    std::size_t grabs() const;

private:
    mutable std::mutex m_mutex;
    std::vector<FakeScreen> m_screens;
    std::optional<std::string> m_listing_failure;
    std::optional<std::string> m_grab_failure;
    bool m_short_grab = false;
    std::function<void(const ScreenMonitor&)> m_hook;
    std::size_t m_grabs = 0;
};

}  // namespace vorn::platform::headless
