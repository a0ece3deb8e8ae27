// The X11 screen source under Xvfb, against a known picture on the root
// window: the monitor list, grabs over shared memory and over the core
// request, and whole captures decoded and compared with the picture.
#include "root_picture.hpp"

#include "capture/screen_capture.hpp"
#include "capture/screen_scale.hpp"
#include "platform/linux/x11_screen_source.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vorn::test_screen {
namespace {

using platform::linux_desktop::X11ScreenSource;

// Collects six bits per character and hands out a byte as soon as eight are waiting; `bits` is the
// number of waiting bits minus eight, hence the start at -8. For "TWFu", T (19) gives -2, W (22)
// gives 4 and value 1238, and 1238 >> 4 is 77, 'M'; F and u then yield 'a' and 'n'.
std::string decode_base64(std::string_view text) {
    std::string out;
    int value = 0, bits = -8;
    for (char ch : text) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(alphabet, ch);
        // Padding or a character outside the alphabet ends the decoding, and the bytes gathered so
        // far are returned without an error.
        if (ch == '=' || at == nullptr) break;
        value = (value << 6) | static_cast<int>(at - alphabet);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((value >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // Rows are packed without padding, three bytes a pixel in R, G, B order. Nothing checks the
    // range: x must be below width and y below height.
    std::array<int, 3> at(int x, int y) const {
        const auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The checks are EXPECT because gtest's ASSERT macros need a function returning void; after a
// failed one the decoding goes on and the caller still gets a Decoded.
Decoded decode_data_url(const std::string& url) {
    const std::string prefix = capture::k_jpeg_data_url_prefix;
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    const std::string jpeg = decode_base64(std::string_view(url).substr(prefix.size()));
    tjhandle h = tjInitDecompress();
    Decoded d;
    int subsamp = 0, colorspace = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    EXPECT_EQ(tjDecompressHeader3(h, bytes, jpeg.size(), &d.width, &d.height, &subsamp, &colorspace), 0);
    // The header call has filled in the size, so the buffer can be made to fit before the pixels
    // are written. The pitch of 0 below means tightly packed rows, which `at` relies on.
    d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
    EXPECT_EQ(tjDecompress2(h, bytes, jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
    tjDestroy(h);
    return d;
}

// Allows 6 either way per channel, since JPEG is lossy: for a wanted 200, 194 to 206 pass.
void expect_near_colour(std::array<int, 3> got, std::array<std::uint8_t, 3> want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 6) << "channel " << i;
}

class X11ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        s_connection = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(s_connection));
        s_size = paint_root_quadrants(s_connection);
    }
    static void TearDownTestSuite() {
        if (s_connection) xcb_disconnect(s_connection);
        s_connection = nullptr;
    }
    // Repeats the skip for each test: a null connection means the suite setup returned before
    // painting, and s_size would still be 0x0.
    void SetUp() override {
        if (s_connection == nullptr) GTEST_SKIP() << "no X display";
    }

    // Held open for the whole suite, so that the server does not lose its last client and, with
    // it, the picture between tests.
    static inline xcb_connection_t* s_connection = nullptr;
    static inline RootSize s_size;
};

TEST_F(X11ScreenTest, ListsXvfbsOneMonitorAsThePrimaryOne) {
    X11ScreenSource source;
    const auto monitors = source.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[0].y, 0);
    EXPECT_EQ(monitors[0].width, s_size.width);
    EXPECT_EQ(monitors[0].height, s_size.height);
    EXPECT_FALSE(monitors[0].name.empty());
    // The id stays while the server runs.
    EXPECT_EQ(source.monitors()[0].id, monitors[0].id);
}

TEST_F(X11ScreenTest, GrabsThePictureOverSharedMemoryAndOverTheCoreRequest) {
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "core GetImage");
        X11ScreenSource source({.display = {}, .use_shm = shm});
        const auto monitor = source.monitors().at(0);
        const auto image = source.grab(monitor);
        ASSERT_EQ(image.width, s_size.width);
        ASSERT_EQ(image.height, s_size.height);
        // Only a lower bound, as a row may carry padding; that is why the lookup below steps by
        // stride and not by width * 4.
        ASSERT_GE(image.pixels.size(), image.stride * image.height);
        auto bgr_at = [&](std::uint32_t x, std::uint32_t y) {
            const auto* p = &image.pixels[y * image.stride + x * 4];
            return std::array<std::uint8_t, 3>{p[2], p[1], p[0]};
        };
        // Halved with the same rounding down as the painter. For a width of 1281, hw is 640:
        // column 639 is the last of the left half and 640 the first of the right, so a shift by
        // one pixel fails.
        const std::uint32_t hw = s_size.width / 2, hh = s_size.height / 2;
        EXPECT_EQ(bgr_at(0, 0), k_quadrants[0]);
        EXPECT_EQ(bgr_at(hw - 1, hh - 1), k_quadrants[0]);
        EXPECT_EQ(bgr_at(hw, 0), k_quadrants[1]);
        EXPECT_EQ(bgr_at(0, hh), k_quadrants[2]);
        EXPECT_EQ(bgr_at(s_size.width - 1, s_size.height - 1), k_quadrants[3]);
    }
}

TEST_F(X11ScreenTest, CapturesScaledWithTheQuadrantsInPlace) {
    for (bool shm : {true, false}) {
        SCOPED_TRACE(shm ? "MIT-SHM" : "core GetImage");
        X11ScreenSource source({.display = {}, .use_shm = shm});
        const Decoded d = decode_data_url(capture::capture_jpeg_data_url(source, std::nullopt));
        const auto size = capture::fit_capture_size(s_size.width, s_size.height);
        ASSERT_EQ(d.width, static_cast<int>(size.width));
        ASSERT_EQ(d.height, static_cast<int>(size.height));
        // Well inside each quadrant, away from the filter's reach of an edge.
        const int qx = d.width / 4, qy = d.height / 4;
        // A 1280x720 capture is read at x 320 and 960 and y 180 and 540, each far from the borders
        // at 640 and 360.
        expect_near_colour(d.at(qx, qy), k_quadrants[0]);
        expect_near_colour(d.at(3 * qx, qy), k_quadrants[1]);
        expect_near_colour(d.at(qx, 3 * qy), k_quadrants[2]);
        expect_near_colour(d.at(3 * qx, 3 * qy), k_quadrants[3]);
    }
}

TEST_F(X11ScreenTest, AMonitorThatIsGoneGivesAnErrorNeverACrash) {
    X11ScreenSource source;
    auto gone = source.monitors().at(0);
    // Columns run from 0 to width - 1, so this x is the first one past the right edge.
    gone.x = s_size.width;  // entirely outside the root, as after an unplug
    EXPECT_THROW(source.grab(gone), platform::ScreenError);
    try {
        // The server has one monitor, so the id after its own belongs to none.
        capture::capture_jpeg_data_url(source, gone.id + 1);
        ADD_FAILURE() << "an unknown id was captured";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Selected screen unavailable");
    }
}

// Outside the fixture, so it runs without $DISPLAY too. The source is built before the try:
// construction must succeed, and the error must come from monitors().
TEST(X11ScreenSourceWithoutDisplay, ANameThatOpensNothingIsAnError) {
    X11ScreenSource source({.display = ":4999", .use_shm = true});
    try {
        source.monitors();
        ADD_FAILURE() << "listed a display that does not exist";
    } catch (const platform::ScreenError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open the X11 display :4999");
    }
}

}  // namespace
}  // namespace vorn::test_screen
