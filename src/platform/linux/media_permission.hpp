#pragma once

// Which media requests a page of ours may have. The pages capture the
// microphone themselves when the core cannot, so an audio-only request and
// the device list are granted to the app's own pages; a camera, the screen
// or any page from elsewhere is refused.

namespace vorn::platform::linux_desktop {

struct MediaRequest {
    enum class Kind { user_media, device_info, other };
    Kind kind = Kind::other;
    bool audio = false;
    bool video = false;
    bool display = false;
};

constexpr bool allow_media_request(const MediaRequest& request, bool own_page) {
    if (!own_page) return false;
    switch (request.kind) {
        case MediaRequest::Kind::device_info:
            return true;
        case MediaRequest::Kind::user_media:
            return request.audio && !request.video && !request.display;
        case MediaRequest::Kind::other:
            break;
    }
    return false;
}

}  // namespace vorn::platform::linux_desktop
