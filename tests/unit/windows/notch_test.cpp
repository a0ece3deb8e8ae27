/*
 * Checks how a camera housing is found from screen measurements and how the panel placed over it
 * is built, notified and made clickable. detect_notch has one form that works on plain screen
 * values and one that takes the app and measures the monitors on the main thread. The panel must
 * exist before a notification can be shown, while switching its pointer handling without a panel
 * is accepted and does nothing. Window work goes through the main-thread queue, so the tests run
 * that queue before they look at the result.
 */
#include "windows/notch.hpp"

#include "working_windows_env.hpp"

namespace vorn::windows {
namespace {

using testing::DockEnv;

// An external 2560 x 1440 primary screen, a screen with an inset but no
// menu-bar area left of it, and a built-in 1728 x 1117 notched screen to the
// left of the primary, bottoms aligned.
const NotchScreen k_primary{0, 0, 2560, 1440, 0, 0, 0};
// Its left area is 0 wide, so it must be passed over although it has an inset; otherwise 1920 - 0
// - 600 would count as a notch 1320 wide.
const NotchScreen k_inset_only{2560, 0, 1920, 1080, 24, 0, 600};
const NotchScreen k_built_in{-1728, 0, 1728, 1117, 38, 790, 790};

TEST(DetectNotch, FindsTheFirstScreenWithACameraHousing) {
    struct Case {
        const char* name;
        std::vector<NotchScreen> screens;
        std::optional<NotchGeometry> expected;
    };
    // For the built-in screen x is -1728 + 790 = -938 and the width is 1728 - 790 - 790 = 148. The
    // input has its origin at the bottom, so y is flipped using the height of the first screen in
    // the list: 1440 - 1117 = 323. With the built-in screen itself first, the same sum is 1117 -
    // 1117 = 0. Areas of 500 + 500 on a screen 1000 wide leave 0, which is no notch.
    const Case cases[] = {
        {"no screens", {}, std::nullopt},
        {"no inset anywhere", {k_primary}, std::nullopt},
        {"secondary built-in screen", {k_primary, k_inset_only, k_built_in}, NotchGeometry{-938, 323, 148}},
        {"the areas leave no room", {k_primary, {0, 0, 1000, 800, 30, 500, 500}}, std::nullopt},
        {"first qualifying wins", {k_built_in, {0, 0, 2000, 1000, 30, 900, 900}}, NotchGeometry{-938, 0, 148}},
        {"negative inset", {k_primary, {0, 0, 1728, 1117, -1, 790, 790}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = detect_notch(c.screens);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.expected);
        }
    }
}

// The work area equals the whole screen, and the default arguments describe a screen without a
// notch.
platform::Monitor monitor(platform::Point at, platform::Size size, double inset = 0, double left = 0, double right = 0) {
    platform::Monitor m;
    m.position = at;
    m.size = size;
    m.work_position = at;
    m.work_size = size;
    m.safe_area_top = inset;
    m.auxiliary_top_left_width = left;
    m.auxiliary_top_right_width = right;
    return m;
}

// The same desktop as the window system reports it: top-left origin, so the
// built-in screen's top is 1440 - 1117 = 323 pixels down.
struct NotchedDesktop : ::testing::Test {
    DockEnv env;
    NotchedDesktop() {
        env.windows().set_monitors({monitor({0, 0}, {2560, 1440}), monitor({2560, 0}, {1920, 1080}, 24, 0, 600),
                                    monitor({-1728, 323}, {1728, 1117}, 38, 790, 790)});
    }
};

TEST_F(NotchedDesktop, TheSetupStepBuildsThePanelOverTheNotch) {
    // The test thread is the main thread here, so the measurement needs no one else to run the
    // queue.
    const auto found = detect_notch(env.app);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (NotchGeometry{-938, 323, 148}));
    EXPECT_EQ(env.call("has_notch"), "true");

    create_notch_window(env.app);
    env.platform.main_thread().run_pending();
    auto w = env.windows().window("notch");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "/#/notch");
    EXPECT_EQ(w->options.init_script, "window.location.hash = '#/notch';");
    EXPECT_FALSE(w->options.resizable);
    EXPECT_FALSE(w->options.decorations);
    EXPECT_TRUE(w->options.always_on_top && w->options.content_protected);
    // Centred on the notch: -938 + 148 / 2 - 200.
    EXPECT_EQ(env.frame("notch"), "-1064,323 400x80");
    EXPECT_TRUE(w->transparent && w->floating_panel && w->visible);
    EXPECT_TRUE(w->ignore_cursor_events) << "clicks pass through until a notification opens";
}

TEST_F(NotchedDesktop, NotificationsGoToThePanelAloneAndToggleItsPointer) {
    EXPECT_EQ(env.call("show_notch_notification", {{"message", "Saved"}, {"notifType", "success"}}),
              "err:notch window not available");
    EXPECT_EQ(env.call("set_notch_interactive", {{"interactive", true}}), "null") << "nothing to do without the panel";

    create_notch_window(env.app);
    env.platform.main_thread().run_pending();
    // Drops whatever building the panel emitted, because the list is compared as a whole below.
    env.emitted.clear();
    ASSERT_EQ(env.call("show_notch_notification", {{"message", "<b>Saved</b>"}, {"notifType", "success"}}), "null");
    ASSERT_EQ(env.call("show_notch_notification", {{"message", "Later"}, {"notifType", "info"}, {"durationMs", 1500}}),
              "null");
    // Each entry starts with the target window, so this also shows that nothing went to another
    // one. A call without durationMs gets 4000. The markup in the message is passed on unchanged,
    // and the keys keep this order rather than an alphabetical one.
    EXPECT_EQ(env.emitted, (std::vector<std::string>{
                               R"(notch notch:notification {"message":"<b>Saved</b>","notifType":"success","durationMs":4000})",
                               R"(notch notch:notification {"message":"Later","notifType":"info","durationMs":1500})"}));

    ASSERT_EQ(env.call("set_notch_interactive", {{"interactive", true}}), "null");
    EXPECT_FALSE(env.windows().window("notch")->ignore_cursor_events);
    ASSERT_EQ(env.call("set_notch_interactive", {{"interactive", false}}), "null");
    EXPECT_TRUE(env.windows().window("notch")->ignore_cursor_events);
    env.windows().fail_next("set_ignore_cursor_events", "notch");
    EXPECT_EQ(env.call("set_notch_interactive", {{"interactive", true}}), "err:set_ignore_cursor_events failed for notch");
}

TEST(Notch, AScreenWithoutOneGetsNoPanel) {
    DockEnv env;  // one plain 1920 x 1080 screen, as every X11 screen is
    EXPECT_EQ(env.call("has_notch"), "false");
    create_notch_window(env.app);
    env.platform.main_thread().run_pending();
    EXPECT_FALSE(env.windows().exists("notch"));
    EXPECT_EQ(env.call("show_notch_notification", {{"message", "x"}, {"notifType", "info"}, {"durationMs", 10}}),
              "err:notch window not available");
}

TEST(Notch, AMeasurementOffTheMainThreadWaitsAtMostHalfASecond) {
    DockEnv env;
    env.windows().set_monitors({monitor({0, 0}, {1728, 1117}, 38, 790, 790)});
    // The main thread is this test's thread: a measurement from another
    // thread is answered while the main thread runs its queue...
    auto answered = std::async(std::launch::async, [&] { return detect_notch(env.app); });
    // The wait has to be broken up: blocking on the future here would keep the main thread from
    // running the very measurement the other thread is waiting for.
    while (answered.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
        env.platform.main_thread().run_pending();
    EXPECT_EQ(answered.get(), (NotchGeometry{790, 0, 148}));
    // ...and counts as none when the main thread does not get to it in time.
    const auto started = std::chrono::steady_clock::now();
    // get() blocks the main thread without running its queue, so the measurement cannot be
    // answered and the call gives up with no notch, although the screen has one.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return detect_notch(env.app); }).get());
    // Shows that the call really waited instead of giving up at once; the bound is a little under
    // half a second to allow for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
    // A measurement still queued by the call that gave up runs now, after its caller has returned,
    // so it must not rely on anything on that caller's stack.
    env.platform.main_thread().run_pending();
}

}  // namespace
}  // namespace vorn::windows
