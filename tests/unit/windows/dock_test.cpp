/*
 * Checks how docked windows are arranged under "main" and attached to it. The table test creates
 * windows, marks them as docked, runs one layout pass and compares logical frames, the returned
 * height and the number of window calls. "main" is 1200 x 800 at (360, 100), so rows are centred
 * on x = 960 and the first one starts at y = 910, 10 below its lower edge. The other tests cover
 * hidden windows, failing queries, the first position and the docking state.
 */
#include "platform/window_labels.hpp"
#include "windows/dock.hpp"

#include "working_windows_env.hpp"

namespace vorn::windows {
namespace {

using testing::DockEnv;

struct Win {
    const char* label;
    double width, height;
};

TEST(DockLayout, LaysTheStackOutUnderMain) {
    struct Case {
        const char* what;
        int work_width;  // logical
        double scale;
        std::vector<Win> shown;
        bool context_docked;
        std::vector<std::pair<const char*, const char*>> frames;  // label, logical frame after reflow
        int resizes;
        // The value reflow returns: 10 below the tallest window of the last row. A 520 high row
        // gives 910 + 520 + 10 = 1440, and with nothing shown 910 is left.
        double below;
    };
    // In the first case the row is 1080 + 10 + 760 = 1850 wide and starts at 960 - 925 = 35. In a
    // 1400 work area the widths become 1080 and 760 times 1400/1850, so 817 and 575. With the gap
    // that makes 1402, which is why the row starts at 0. In a 500 work area the same sum gives 292
    // and 205, both raised to 300. The second of two rows starts at 910 + 520 + 10 = 1440.
    const Case cases[] = {
        {"one row, centred, 10 apart", 1920, 1.0, {{"listen", 1080, 520}, {"input", 760, 400}}, false,
         {{"listen", "35,910 1080x520"}, {"input", "1125,910 760x400"}}, 0, 1440},
        {"the same at scale 2", 1920, 2.0, {{"listen", 1080, 520}, {"input", 760, 400}}, false,
         {{"listen", "35,910 1080x520"}, {"input", "1125,910 760x400"}}, 0, 1440},
        {"shrunk to a 1400 work area, gaps kept, moved into it", 1400, 1.0,
         {{"listen", 1080, 520}, {"input", 760, 400}}, false,
         {{"listen", "0,910 817x520"}, {"input", "827,910 575x400"}}, 2, 1440},
        {"shrunk at scale 2", 1400, 2.0, {{"listen", 1080, 520}, {"input", 760, 400}}, false,
         {{"listen", "0,910 817x520"}, {"input", "827,910 575x400"}}, 2, 1440},
        {"never below 300, even past the work area, from its left edge", 500, 1.0,
         {{"listen", 1080, 520}, {"input", 760, 400}}, false,
         {{"listen", "0,910 300x520"}, {"input", "310,910 300x400"}}, 2, 1440},
        {"only visible docked members take a slot", 1920, 1.0, {{"input", 760, 400}}, false,
         {{"input", "580,910 760x400"}}, 0, 1320},
        {"two rows: listen alone, then context and a wide input", 1920, 1.0,
         {{"listen", 1080, 520}, {"context", 400, 300}, {"input", 760, 400}}, true,
         {{"listen", "420,910 1080x520"}, {"context", "375,1440 400x300"}, {"input", "785,1440 760x400"}}, 0, 1850},
        {"a narrow input keeps one row of three", 1920, 1.0,
         {{"listen", 1080, 520}, {"context", 300, 300}, {"input", 500, 400}}, true,
         {{"listen", "10,910 1080x520"}, {"context", "1100,910 300x300"}, {"input", "1410,910 500x400"}}, 0, 1440},
        {"nothing visible moves nothing", 1920, 1.0, {}, false, {}, 0, 910},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DockEnv env;
        env.set_work_area(c.work_width, c.scale, 2000);
        // "main" and the members get the same scale. Expected frames are logical, so the cases at
        // scale 2 repeat the numbers of scale 1.
        env.windows().set_scale_factor(platform::k_main_window, c.scale);
        for (const auto& w : c.shown) {
            env.make_shown(w.label, w.width, w.height);
            env.windows().set_scale_factor(w.label, c.scale);
        }
        // "listen" and "input" are marked as docked even in cases that never create them, which
        // shows that a missing window takes no slot.
        env.set_docked(true, c.context_docked, true);
        // Setting up may already place windows, so only the moves made by the reflow are counted.
        const int moves_before = env.count_calls("set_position");
        EXPECT_EQ(reflow_docked_windows(env.app), c.below);
        for (const auto& [label, frame] : c.frames) EXPECT_EQ(env.frame(label), frame) << label;
        EXPECT_EQ(env.count_calls("set_size"), c.resizes);
        // One move per laid-out member: a resized window isn't placed twice.
        EXPECT_EQ(env.count_calls("set_position") - moves_before, static_cast<int>(c.frames.size()));
    }
}

TEST(DockLayout, SkipsUndockedAndHiddenMembersAndNeedsMain) {
    DockEnv env;
    env.set_work_area(1920, 1.0, 2000);
    env.make_shown("listen");
    env.make_shown("input");
    env.set_docked(false, false, true);
    reflow_docked_windows(env.app);
    EXPECT_EQ(env.frame("input"), "580,910 760x400");
    // "listen" is visible but not docked, so it keeps its place and "input" is centred as if
    // alone.
    EXPECT_EQ(env.frame("listen"), "0,0 1080x520");

    // A failed monitor query lays the stack out unshrunk.
    env.set_work_area(1000, 1.0, 2000);
    env.set_docked(true, false, true);
    // Without the failure the 1000 wide work area would shrink the 1850 wide row. Unshrunk,
    // "listen" is back at 35 with its full width.
    env.windows().fail_next("current_monitor", platform::k_main_window);
    reflow_docked_windows(env.app);
    EXPECT_EQ(env.frame("listen"), "35,910 1080x520");

    DockEnv no_main(false);
    try {
        reflow_docked_windows(no_main.app);
        // Reached only if the call returns. ADD_FAILURE records that, since the catch block would
        // then never run.
        ADD_FAILURE() << "reflow without main";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "main window not found");
    }
    EXPECT_EQ(no_main.call("dock_reflow"), "err:main window not found");
}

TEST(DockLayout, InitialPositionIsLeftOfTheCentreBelowMain) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        DockEnv env;
        env.windows().set_scale_factor(platform::k_main_window, scale);
        auto p = initial_docked_position(env.app, DockWindowKind::listen);
        ASSERT_TRUE(p);
        // 660 is 300 left of the middle of "main" at 960. The result is logical, so the scale
        // makes no difference.
        EXPECT_EQ(std::make_pair(p->x, p->y), std::make_pair(660.0, 910.0));
    }
    DockEnv no_main(false);
    EXPECT_FALSE(initial_docked_position(no_main.app, DockWindowKind::listen));
    DockEnv failing;
    failing.windows().fail_next("outer_size", platform::k_main_window);
    // A failed size query yields no position instead of an exception, unlike the reflow without
    // "main" above.
    EXPECT_FALSE(initial_docked_position(failing.app, DockWindowKind::listen));
}

TEST(DockLayout, DockingAttachesToMainAndShowsInTheState) {
    DockEnv env;
    env.set_work_area(1920, 1.0, 2000);
    EXPECT_EQ(env.call("dock_get_state"), R"({"context":false,"input":false,"listen":false})");
    env.make_shown("input");
    // Docking lays the row out at once and returns the height below it: 910 + 400 + 10 = 1320.
    EXPECT_EQ(dock_window(env.app, DockWindowKind::input), 1320);
    EXPECT_EQ(env.windows().window("input")->parent, platform::k_main_window);
    EXPECT_EQ(env.call("dock_get_state"), R"({"context":false,"input":true,"listen":false})");

    // Attached children move with "main".
    env.windows().user_move(platform::k_main_window, {460, 100});
    // "main" moved from x = 360 to 460, and its child went the same 100 to the right, from 580 to
    // 680, without a new layout call.
    EXPECT_EQ(env.frame("input"), "680,910 760x400");
    EXPECT_EQ(dock_window_kind("listen"), DockWindowKind::listen);
    // Labels are matched by exact case, and an unknown one gives an empty result.
    EXPECT_FALSE(dock_window_kind("Listen"));
}

}  // namespace
}  // namespace vorn::windows
