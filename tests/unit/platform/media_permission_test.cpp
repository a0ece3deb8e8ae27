/*
 * Checks, as a table of requests, that media access is granted only to the program's own pages,
 * and there only for the microphone alone or the device list.
 */
#include "platform/linux/media_permission.hpp"

#include <gtest/gtest.h>

namespace vorn::platform::linux_desktop {
namespace {

using Kind = MediaRequest::Kind;

TEST(MediaPermission, OwnPagesGetTheMicrophoneAndTheDeviceListOnly) {
    struct Case {
        MediaRequest request;
        bool own_page;
        bool allowed;
    };
    // The flags after the kind are audio, video and display. One unwanted flag is enough to refuse
    // the whole request: audio with video is denied, not cut down to audio.
    const Case cases[] = {
        {{Kind::user_media, true, false, false}, true, true},
        {{Kind::device_info}, true, true},
        {{Kind::user_media, true, true, false}, true, false},   // microphone and camera
        {{Kind::user_media, false, true, false}, true, false},  // camera alone
        {{Kind::user_media, true, false, true}, true, false},   // the screen
        {{Kind::user_media, false, false, false}, true, false}, // asks for nothing we know
        {{Kind::other}, true, false},                           // notifications, location, ...
        {{Kind::user_media, true, false, false}, false, false},
        {{Kind::device_info}, false, false},
    };
    for (const auto& c : cases) {
        // No case has a name, so the message spells out its fields, with the kind cast to a number
        // for printing.
        EXPECT_EQ(allow_media_request(c.request, c.own_page), c.allowed)
            << "kind " << static_cast<int>(c.request.kind) << " audio " << c.request.audio << " video "
            << c.request.video << " display " << c.request.display << " own " << c.own_page;
    }
}

}  // namespace
}  // namespace vorn::platform::linux_desktop
