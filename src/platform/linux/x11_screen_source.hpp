#pragma once

#include "platform/screen_source.hpp"

#include <string>

namespace vorn::platform::linux_desktop {

// The monitors of an X11 display through XCB: RandR 1.5 monitors (the whole
// root window as one monitor when the server lacks them), pictures of the
// root window by MIT-SHM, or by the core GetImage when shared memory cannot
// be attached (a remote display, no segment left). Each call opens its own
// connection: XCB hands X errors back as values, where Xlib would send them to
// the one process-wide handler, GTK's, whose default exits.
class X11ScreenSource final : public ScreenSource {
public:
    struct Options {
        std::string display;  // empty: $DISPLAY
        bool use_shm = true;  // false: always the core GetImage
    };

    X11ScreenSource() = default;
    explicit X11ScreenSource(Options options) : m_options(std::move(options)) {}

    std::vector<ScreenMonitor> monitors() override;
    ScreenImage grab(const ScreenMonitor& monitor) override;

private:
    Options m_options;
};

}  // namespace vorn::platform::linux_desktop
