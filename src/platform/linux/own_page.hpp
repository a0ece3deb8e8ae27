#pragma once

#include <string_view>

// Which addresses are the app's own pages: those served by its scheme, or by
// the development server when one is set. about:blank (the print frame) is
// not one of them: nothing of the app runs in it, so it calls no command and
// gets no microphone; windows may still load it.

namespace vorn::platform::linux_desktop {

enum class PageOrigin { own, blank, foreign };

constexpr PageOrigin page_origin(std::string_view uri, std::string_view scheme, std::string_view dev_origin) {
    if (uri.size() > scheme.size() + 3 && uri.substr(0, scheme.size()) == scheme &&
        uri.substr(scheme.size(), 3) == "://")
        return PageOrigin::own;
    if (!dev_origin.empty() && uri.substr(0, dev_origin.size()) == dev_origin) {
        const auto rest = uri.substr(dev_origin.size());
        if (rest.empty() || rest[0] == '/') return PageOrigin::own;
    }
    if (uri == "about:blank") return PageOrigin::blank;
    return PageOrigin::foreign;
}

}  // namespace vorn::platform::linux_desktop
