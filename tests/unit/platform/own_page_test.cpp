/*
 * Checks two decisions made from plain strings: whether a page address is the program's own, blank
 * or foreign, and whether a GL renderer name means drawing in software. Each runs through a table
 * of inputs and expected answers, with near misses placed beside the matches.
 */
#include "platform/linux/gl_renderer_kind.hpp"
#include "platform/linux/own_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::platform::linux_desktop {
namespace {

TEST(OwnPage, OnlyTheAppsSchemeAndTheDevelopmentServerAreOwnPages) {
    struct Case {
        std::string uri;
        std::string dev_origin;
        PageOrigin expected;
    };
    const Case cases[] = {
        {"vorn://localhost/index.html#/hub", "", PageOrigin::own},
        {"vorn://localhost/", "http://localhost:5173", PageOrigin::own},
        {"http://localhost:5173", "http://localhost:5173", PageOrigin::own},
        {"http://localhost:5173/notes", "http://localhost:5173", PageOrigin::own},
        {"http://localhost:51730/", "http://localhost:5173", PageOrigin::foreign},
        {"http://localhost:5173.evil.example/", "http://localhost:5173", PageOrigin::foreign},
        {"http://localhost:5173/", "", PageOrigin::foreign},
        {"vornx://localhost/", "", PageOrigin::foreign},
        {"https://example.com/vorn://", "", PageOrigin::foreign},
        // The print frame: loadable, but no page of ours.
        {"about:blank", "", PageOrigin::blank},
        {"about:blank", "http://localhost:5173", PageOrigin::blank},
        {"about:srcdoc", "", PageOrigin::foreign},
        {"", "", PageOrigin::foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri + " with development origin '" + c.dev_origin + "'");
        EXPECT_EQ(page_origin(c.uri, "vorn", c.dev_origin), c.expected);
    }
}

}  // namespace
}  // namespace vorn::platform::linux_desktop

TEST(SoftwareRenderer, MesaRasterisersAndNoGlAreSoftwareRealGpusAreNot) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // "LLVM" alone must not decide: it appears in the llvmpipe name and in that of the Radeon
    // card, which is real hardware. Names also come in mixed and upper case.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"SWRAST", true},
        {"", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(vorn::platform::linux_desktop::is_software_renderer(c.renderer), c.software);
    }
}
