// paint-root: paints the quadrant picture on the root window of $DISPLAY and
// exits. Run the server with -noreset, or the picture goes with the last client.
#include "root_picture.hpp"

#include <cstdio>
#include <cstdlib>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "paint-root: cannot open the display\n");
        return 1;
    }
    try {
        const auto size = vorn::test_screen::paint_root_quadrants(c);
        std::printf("%ux%u\n", size.width, size.height);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "paint-root: %s\n", e.what());
        xcb_disconnect(c);
        return 1;
    }
    xcb_disconnect(c);
    return 0;
}
