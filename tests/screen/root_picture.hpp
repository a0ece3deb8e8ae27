#pragma once

// Paints a known picture on the root window of an X display: the four
// quadrant colours of the fake screens, split at half the root's size rounded
// down, set as the root's background so that it stays while the server runs.

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vorn::test_screen {

inline constexpr std::array<std::array<std::uint8_t, 3>, 4> k_quadrants{
    {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {230, 230, 230}}};

// The root's size, once painted.
struct RootSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

using Rgb = std::array<std::uint8_t, 3>;

// Paints `colour_at(x, y, width, height)` on the whole root window.
template <class ColourAt>
RootSize paint_root(xcb_connection_t* c, ColourAt colour_at) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24 && screen->root_depth != 32) throw std::runtime_error("the root is not 24-bit");
    const std::uint16_t w = screen->width_in_pixels;
    const std::uint16_t h = screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Row by row, so that no request outgrows the server's limit.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (std::uint16_t y = 0; y < h; ++y) {
        for (std::uint16_t x = 0; x < w; ++x) {
            const Rgb c3 = colour_at(x, y, w, h);
            row[x * 4] = c3[2];
            row[x * 4 + 1] = c3[1];
            row[x * 4 + 2] = c3[0];
            row[x * 4 + 3] = 0;
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, 1, 0, static_cast<std::int16_t>(y), 0,
                      screen->root_depth, static_cast<std::uint32_t>(row.size()), row.data());
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    // A round trip: every request above has been handled when this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return {w, h};
}

inline RootSize paint_root_quadrants(xcb_connection_t* c) {
    return paint_root(c, [](unsigned x, unsigned y, unsigned w, unsigned h) {
        return k_quadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
    });
}

}  // namespace vorn::test_screen
