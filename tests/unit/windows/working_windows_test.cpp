/*
 * Checks how the commands that open and close the windows around "main" place, show, hide and
 * announce them, and how the practice window gets its height. Most tests send commands by name
 * through DockEnv::call, which pumps the main thread until the answer arrives and then runs the
 * posted tasks, so the final state can be read straight afterwards. They compare the answer as
 * JSON text, the headless window system's state and call log, and the recorded announcements.
 * Tests that need "main" absent or a fresh start build their own DockEnv.
 */
#include "platform/window_labels.hpp"
#include "windows/working_windows.hpp"

#include "working_windows_env.hpp"

namespace vorn::windows {
namespace {

using namespace std::chrono_literals;
using testing::DockEnv;
using Strings = std::vector<std::string>;

// "main" at its pre-HUB size: a tall screen holds the windows hung under it.
struct WorkingWindows : ::testing::Test, DockEnv {
    // The DockEnv base has already built "main" by now, so only the monitor is replaced. The work
    // area then ends at 2025: "listen" at 910 with height 520 ends at 1430, which would pass the
    // default bottom of 1080.
    WorkingWindows() { set_work_area(1920, 1.0, 2000); }
};

// Pumps by hand instead of using call(), which would run the finishing task before the test could
// see that the answer came first.
TEST_F(WorkingWindows, FirstListenAnswersThenAppearsDockedAndAnnouncedOnce) {
    std::promise<std::string> answer;
    auto future = answer.get_future();
    // Starts as true so that the later check for false passes only if the responder really sampled
    // the window.
    bool shown_at_answer = true;
    shell::Responder respond = [&](shell::CommandResult r) {
        // Sampled before set_value, so future.get() also orders the test's read of the flag after
        // this write.
        shown_at_answer = visible("listen");
        answer.set_value(answer_of(r));
    };
    ASSERT_TRUE(dispatcher.dispatch({platform::k_main_window, "open_listen_window", nlohmann::json::object(), false, {}}, respond));
    // Pump only until the window is built: its finishing task must wait for the answer.
    while (!windows().exists("listen")) platform.main_thread().run_pending();
    // No pumping here: the answer must arrive without the main thread running anything more.
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), "null");
    EXPECT_FALSE(shown_at_answer);
    platform.main_thread().run_pending();

    EXPECT_TRUE(visible("listen"));
    const Strings moves{"set_position listen 660,910", "set_position listen 420,910"};
    Strings seen;
    for (const auto& c : windows().calls())
        if (c.starts_with("set_position listen")) seen.push_back(c);
    EXPECT_EQ(seen, moves);  // placed at the initial point, then laid out in the stack
    EXPECT_EQ(windows().window("listen")->parent, platform::k_main_window);
    EXPECT_TRUE(windows().window("listen")->floating_panel);
    EXPECT_EQ(announced, Strings{"listen true"});
    EXPECT_EQ(call("dock_get_state"), R"({"context":false,"input":false,"listen":true})");

    // Shown again: re-docked and announced again, not rebuilt.
    windows().set_position("listen", 0, 0);
    // The window was moved to 0,0 above, so the frame below proves a new layout: "main" is centred
    // at 360 + 600 = 960, and 960 - 1080 / 2 = 420.
    EXPECT_EQ(call("open_listen_window"), "null");
    EXPECT_EQ(frame("listen"), "420,910 1080x520");
    EXPECT_EQ(count_calls("create listen"), 1);
    EXPECT_EQ(announced, (Strings{"listen true", "listen true"}));
}

TEST_F(WorkingWindows, ListenHidesTheOpenOverlayFirst) {
    EXPECT_EQ(call("open_panel_window"), "null");
    EXPECT_TRUE(visible("panel"));
    EXPECT_EQ(frame("panel"), "510,910 900x600");  // centred below "main"
    announced.clear();
    EXPECT_EQ(call("open_listen_window"), "null");
    // The order matters: the overlay is announced hidden before "listen" is announced shown.
    EXPECT_EQ(announced, (Strings{"panel false", "listen true"}));
    EXPECT_FALSE(visible("panel"));
    EXPECT_FALSE(memory().active);
}

TEST_F(WorkingWindows, HelpTogglesAndBringsTheDockedWindowsBack) {
    EXPECT_EQ(call("open_listen_window"), "null");
    announced.clear();
    EXPECT_EQ(call("open_help_window"), "null");
    EXPECT_TRUE(visible("help"));
    EXPECT_FALSE(visible("listen"));
    // The same command closes "help" when it is open, and what it hid returns to its docked place.
    EXPECT_EQ(call("open_help_window"), "null");
    EXPECT_FALSE(visible("help"));
    EXPECT_TRUE(visible("listen"));
    EXPECT_EQ(frame("listen"), "420,910 1080x520");
    EXPECT_EQ(announced, (Strings{"listen false", "help true", "help false", "listen true"}));
    EXPECT_EQ(count_calls("create help"), 1);
}

// After every step, each docked window is shown exactly when its last
// announcement says so: the HUB never shows a hidden window as open.
TEST_F(WorkingWindows, OverlaySequencesKeepTheHubTruthful) {
    struct Case {
        const char* what;
        Strings steps;
        Strings visible_at_end;
    };
    // An overlay brings back only what was visible when it opened, but one that replaces another
    // inherits the first one's list. In the third case "listen" closes the panel, which drops the
    // hidden "input" from memory, so closing the notes returns "listen" alone. The repeated close
    // in the second case must change nothing.
    const Case cases[] = {
        {"panel then notes, closed: both come back",
         {"open_listen_window", "open_input_window", "open_panel_window", "open_notes_window", "close_notes_window"},
         {"listen", "input"}},
        {"only input was visible: only input comes back",
         {"open_listen_window", "open_input_window", "close_listen_window", "open_panel_window", "close_panel_window",
          "close_panel_window"},
         {"input"}},
        {"listen shown while an overlay had input hidden",
         {"open_input_window", "open_panel_window", "open_listen_window", "open_notes_window", "close_notes_window"},
         {"listen"}},
        {"listen shown beside help, then another overlay",
         {"open_input_window", "open_help_window", "open_listen_window", "open_panel_window", "close_panel_window"},
         {"listen"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DockEnv env;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step);
            EXPECT_EQ(env.call(step), "null");
            for (const char* docked : {"listen", "input"}) {
                if (!env.windows().exists(docked)) continue;
                // A window that exists but was never announced reads as false here, because
                // operator[] inserts false, so it has to be hidden.
                EXPECT_EQ(env.visible(docked), env.last_announced[docked]) << docked;
            }
        }
        Strings shown;
        // The labels are probed in this fixed order, and visible_at_end must list its windows in
        // the same order to compare equal.
        for (const char* label : {"listen", "input", "panel", "notes", "help"})
            if (env.visible(label)) shown.push_back(label);
        EXPECT_EQ(shown, c.visible_at_end);
    }
}

TEST_F(WorkingWindows, CloseCommandsNeedMainForTheReflow) {
    // "listen" was never created here, yet closing it succeeds and still announces it hidden.
    EXPECT_EQ(call("close_listen_window"), "null");
    EXPECT_EQ(announced, Strings{"listen false"});
    DockEnv no_main(false);
    EXPECT_EQ(no_main.call("close_listen_window"), "err:main window not found");
    EXPECT_EQ(no_main.call("close_hub_brightness_window"), "null");
    // The refused close must not have announced anything either.
    EXPECT_TRUE(no_main.announced.empty());
}

TEST(WorkingWindowsPractice, HeightIsTheRoomBelowMain) {
    struct Case {
        const char* what;
        double scale;
        int main_bottom;  // logical; "main" is 100 high
        double height;
        int panel = 0;  // a panel's height at the bottom of the screen
    };
    const Case cases[] = {
        {"817 free less 66", 1.0, 300, 751},
        {"at scale 2", 2.0, 300, 751},
        {"capped at 800", 1.0, 100, 800},
        {"raised to 720", 1.0, 500, 720},
        {"measured to the top of a bottom panel", 1.0, 200, 751, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DockEnv env(false);
        platform::Monitor m;
        m.scale_factor = c.scale;
        m.size = {static_cast<int>(1920 * c.scale), static_cast<int>(1117 * c.scale)};
        // Only the work area shrinks, not the screen. With a panel of 100 and "main" ending at
        // 200, 1117 - 100 - 200 = 817 is free, and less 66 that gives 751.
        m.work_size = {m.size.width, m.size.height - static_cast<int>(c.panel * c.scale)};
        env.windows().set_monitors({m});
        auto o = platform::window_options(platform::k_main_window);
        o.width = 1200;
        o.height = 100;
        env.windows().create(o);
        env.windows().set_position(platform::k_main_window, 360, c.main_bottom - 100);
        env.windows().set_scale_factor(platform::k_main_window, c.scale);
        // The limits act after the 66 is taken off: 1117 - 100 - 66 = 951 is cut to 800, and 1117
        // - 500 - 66 = 551 is raised to 720.
        EXPECT_EQ(practice_window_height(env.app), c.height);
    }
    DockEnv failing;
    // "main" exists here, so the 760 comes from the failed monitor lookup alone.
    failing.windows().fail_next("current_monitor", platform::k_main_window);
    EXPECT_EQ(practice_window_height(failing.app), 760);
}

TEST(WorkingWindowsPractice, WithoutMainItIsBuiltUnfinishedAndFinishedOnReuse) {
    DockEnv env(false);
    env.set_work_area(1920, 1.0, 2000);
    // The command reports the error but leaves the window built: hidden, at the origin and not yet
    // a floating panel.
    EXPECT_EQ(env.call("open_practice_window"), "err:main window not found");
    ASSERT_TRUE(env.windows().exists("practice"));
    EXPECT_EQ(env.frame("practice"), "0,0 1040x760");
    EXPECT_FALSE(env.visible("practice"));
    EXPECT_FALSE(env.windows().window("practice")->floating_panel);

    env.make_main();
    EXPECT_EQ(env.call("open_practice_window"), "null");
    EXPECT_TRUE(env.visible("practice"));
    EXPECT_TRUE(env.windows().window("practice")->floating_panel);
    EXPECT_EQ(env.windows().window("practice")->parent, platform::k_main_window);
    // The height stays at the 760 it was built with. The room below "main" is now large enough for
    // the 800 cap, so reuse finishes and places the window without resizing it.
    EXPECT_EQ(env.frame("practice"), "440,910 1040x760");
    EXPECT_EQ(env.announced, Strings{"practice true"});
    EXPECT_EQ(env.count_calls("create practice"), 1);
}

}  // namespace
}  // namespace vorn::windows
