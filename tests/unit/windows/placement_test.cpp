/*
 * Checks the arithmetic that keeps windows on the screen, first on bare rectangles and then
 * through the real open commands. fit_in_area pushes or shrinks a frame into the work area,
 * hang_under centres a window below or above the HUB, and hang_clear_of shortens it where that
 * keeps the HUB uncovered. The command tests build their own main window of 420 x 58 so that the
 * expected numbers can be worked out by hand. Their bounds hold only while the test desktop's work
 * area matches k_area.
 */
#include "platform/window_labels.hpp"
#include "windows/placement.hpp"

#include "windows/dock.hpp"
#include "windows/overlays.hpp"
#include "working_windows_env.hpp"

namespace vorn::windows {
namespace {

using testing::DockEnv;

std::string text(const LogicalRect& r) { return fmt::format("{},{} {}x{}", r.x, r.y, r.width, r.height); }

// A 1920 x 1080 screen whose top 25 points a panel takes.
const LogicalRect k_area{0, 25, 1920, 1055};

TEST(Placement, FitsAFrameIntoTheArea) {
    struct Case {
        const char* what;
        LogicalRect frame;
        const char* fitted;
    };
    // The area ends at 1920 across and 25 + 1055 = 1080 down. A frame is moved first, for example
    // to 1080 - 300 = 780, and loses height only when it is taller than 1055.
    const Case cases[] = {
        {"inside stays", {100, 100, 400, 300}, "100,100 400x300"},
        {"past the bottom moves up", {100, 900, 400, 300}, "100,780 400x300"},
        {"past the right edge moves left", {1800, 100, 400, 300}, "1520,100 400x300"},
        {"left of the screen moves right", {-170, 100, 760, 400}, "0,100 760x400"},
        {"under the panel moves down", {100, 0, 400, 300}, "100,25 400x300"},
        {"taller than the area shrinks to it", {100, 500, 400, 1200}, "100,25 400x1055"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(fit_in_area(c.frame, k_area)), c.fitted);
    }
}

TEST(Placement, HangsUnderTheAnchorOrWhereItFits) {
    struct Case {
        const char* what;
        LogicalRect hub;
        double width, height;
        const char* frame;
    };
    // The window is centred on the HUB: 750 + 210 - 540 = 420. Below it starts at 100 + 58 + 10 =
    // 168; above it ends 10 over the HUB, so it starts at 1010 - 10 - 520 = 480. For the HUB at
    // 511 there are 1080 - 579 = 501 points below and 511 - 10 - 25 = 476 above. A height of 720
    // fits neither, so the window goes below and is pushed up to 1080 - 720 = 360, over the HUB.
    const Case cases[] = {
        {"room below", {750, 100, 420, 58}, 1080, 520, "420,168 1080x520"},
        {"HUB at the bottom: above it", {750, 1010, 420, 58}, 1080, 520, "420,480 1080x520"},
        {"HUB mid-screen, too tall for either side: the roomier side, pushed in", {750, 511, 420, 58}, 1080, 720,
         "420,360 1080x720"},
        {"HUB at the right edge: pushed left", {1500, 100, 420, 58}, 960, 640, "960,168 960x640"},
        {"taller than the screen: the whole area", {750, 511, 420, 58}, 600, 1500, "660,25 600x1055"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(hang_under(c.hub, c.width, c.height, 10, k_area)), c.frame);
    }
}

TEST(Placement, WindowsOpenedFromTheHubStayInTheWorkArea) {
    struct Case {
        const char* what;
        double hub_x, hub_y;
    };
    // The corner case puts the HUB at y 0, under the top panel, so what opens from it still has to
    // start at 25 or lower. At 1022 the HUB's bottom edge touches the screen's, which leaves no
    // room below.
    const Case cases[] = {
        {"HUB in the middle", 750, 511},
        {"HUB at the bottom", 750, 1022},
        {"HUB at the right edge", 1500, 511},
        {"HUB at the top-left corner", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DockEnv env(false);
        // The environment starts without a main window so that this one can have a known size. It
        // is placed and shown before any command, since the frames are derived from it.
        auto o = platform::window_options(platform::k_main_window);
        o.width = 420;
        o.height = 58;
        env.windows().create(o);
        env.windows().set_position(platform::k_main_window, c.hub_x, c.hub_y);
        env.windows().show(platform::k_main_window);
        auto inside = [&](const std::string& label) {
            const LogicalRect f = window_frame(env.windows(), label);
            return f.x >= k_area.x && f.y >= k_area.y && f.right() <= k_area.right() && f.bottom() <= k_area.bottom();
        };

        EXPECT_EQ(env.call("open_listen_window"), "null");
        EXPECT_EQ(env.call("open_input_window"), "null");
        EXPECT_TRUE(inside("listen")) << env.frame("listen");
        EXPECT_TRUE(inside("input")) << env.frame("input");
        // Opened to be typed into: it has the keyboard.
        EXPECT_TRUE(env.windows().window("input")->focused);
        // The page grows Listen to 720: the stack is laid out again, still inside.
        env.windows().set_size("listen", 1080, 720);
        EXPECT_TRUE(inside("listen")) << env.frame("listen");
        EXPECT_TRUE(inside("input")) << env.frame("input");

        for (const char* command : {"open_notes_window", "open_practice_window", "open_panel_window"}) {
            EXPECT_EQ(env.call(command), "null") << command;
        }
        for (const char* label : {"notes", "practice", "panel"}) {
            EXPECT_TRUE(inside(label)) << label << " " << env.frame(label);
        }
        // 1400 is more than the 1055 points of the area, so this passes only if the requested
        // height is cut as well as the position moved.
        EXPECT_EQ(env.call("open_detached_note_window", {{"noteId", "n1"}, {"width", 600}, {"height", 1400}}), "null");
        EXPECT_TRUE(inside("detached-note-n1")) << env.frame("detached-note-n1");
        EXPECT_TRUE(env.visible("detached-note-n1"));
    }
}

TEST(Placement, AStackThatFitsBelowNeitherSideKeepsItsGripOnScreen) {
    DockEnv env(false);
    auto o = platform::window_options(platform::k_main_window);
    o.width = 420;
    o.height = 58;
    env.windows().create(o);
    env.windows().set_position(platform::k_main_window, 750, 1000);
    env.windows().show(platform::k_main_window);
    EXPECT_EQ(env.call("open_listen_window"), "null");
    // Above the HUB, its bottom edge ten points over the HUB's top.
    EXPECT_EQ(env.frame("listen"), "420,470 1080x520");
    // Where it fits on neither side, its bottom (and the grip there) stays on the screen.
    env.windows().set_position(platform::k_main_window, 750, 511);
    // The HUB was moved first, so the layout triggered by this resize uses its new place. 579 +
    // 720 would end at 1299; pulled back to 360, the window ends exactly at 1080.
    env.windows().set_size("listen", 1080, 720);
    EXPECT_EQ(env.frame("listen"), "420,360 1080x720");
}

TEST(Placement, HangsClearOfTheAnchorWhereTheRoomierSideIsLongEnough) {
    struct Case {
        const char* what;
        LogicalRect hub;
        double height, shortest;
        const char* frame;
    };
    // The room on the roomier side decides. With the HUB at 511, 600 is cut to the 501 points
    // below, which is still at least 400. At 560 there are 452 below and 560 - 10 - 25 = 525
    // above, so the window goes above. Where 501 is less than the shortest height of 720, the full
    // height is kept and the result is that of hang_under: 1080 - 760 = 320.
    const Case cases[] = {
        {"fits below: unchanged", {750, 100, 420, 58}, 600, 400, "510,168 900x600"},
        {"HUB mid-screen: shortened below it", {750, 511, 420, 58}, 600, 400, "510,579 900x501"},
        {"roomier side above: shortened there", {750, 560, 420, 58}, 600, 400, "510,25 900x525"},
        {"the roomier side is shorter than the shortest: over the HUB as before", {750, 511, 420, 58}, 760, 720,
         "510,320 900x760"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(hang_clear_of(c.hub, 900, c.height, c.shortest, 10, k_area)), c.frame);
    }
}

TEST(Placement, TheSettingsPanelLeavesTheHubUncoveredAndGetsItsHeightBack) {
    DockEnv env(false);
    auto o = platform::window_options("main");
    o.width = 420;
    o.height = 58;
    env.windows().create(o);
    env.windows().set_position("main", 750, 511);
    env.windows().show("main");
    // The first run's HUB, centred: the panel fits on neither side.
    EXPECT_EQ(env.call("open_panel_window"), "null");
    EXPECT_EQ(env.frame("panel"), "510,579 900x501");
    EXPECT_EQ(env.call("close_panel_window"), "null");
    // With the HUB near the top there is room again for all 600 points.
    env.windows().set_position("main", 750, 60);
    // The full 600 comes back because the earlier cut to 501 is not remembered as the panel's
    // size; 60 + 58 + 10 = 128 is the new top.
    EXPECT_EQ(env.call("open_panel_window"), "null");
    EXPECT_EQ(env.frame("panel"), "510,128 900x600");
}

}  // namespace
}  // namespace vorn::windows
