#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::platform {

// One active monitor of the desktop, its rectangle in root-window pixels.
struct ScreenMonitor {
    std::uint32_t id = 0;  // stable while the display runs
    std::string name;      // the output's name, or "Unknown Monitor <id>"
    int x = 0;
    int y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool primary = false;  // exactly one monitor of a list is primary

    bool operator==(const ScreenMonitor&) const = default;
};

// One monitor's picture: rows of 32-bit pixels, bytes in the order blue,
// green, red, unused, each row `stride` bytes apart (at least width * 4). A
// source may hand over fewer bytes than the rows need; the reader checks.
struct ScreenImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;
};

// A listing or a grab that failed, with a text fit for the log.
class ScreenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The monitors and their pictures. Calls may come from any thread and may run
// at the same time; each is a blocking job of its own.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // The active monitors in the display's order. Throws ScreenError.
    virtual std::vector<ScreenMonitor> monitors() = 0;
    // The picture inside the monitor's rectangle as it is now. A monitor that
    // went away since it was listed throws ScreenError, never worse.
    virtual ScreenImage grab(const ScreenMonitor& monitor) = 0;
};

}  // namespace vorn::platform
