#pragma once

#include "platform/screen_source.hpp"

#include <memory>
#include <mutex>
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

    X11ScreenSource();
    explicit X11ScreenSource(Options options);
    ~X11ScreenSource() override;

    std::vector<ScreenMonitor> monitors() override;
    ScreenImage grab(const ScreenMonitor& monitor) override;

    // The shared-memory segment of the last grab, kept with its pages mapped
    // so that the next grab of the same size does not fault them in again.
    struct Segment;

private:
    Options m_options;
    std::mutex m_segment_mutex;  // one shared-memory grab at a time
    std::unique_ptr<Segment> m_segment;
};

}  // namespace vorn::platform::linux_desktop
