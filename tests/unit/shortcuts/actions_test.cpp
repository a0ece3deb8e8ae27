/*
 * Presses registered shortcuts and checks what they do to windows, to the events sent to pages and
 * to shared state. The fixture registers nine kinds, then the tests simulate presses and releases
 * through the shortcut environment. Hiding takes effect during the press, whereas showing a window
 * is finished by a later task, so tests pump until it has happened. The screen analysis request
 * and the record of hidden windows last between presses, and several tests check them after each
 * step.
 */
#include "platform/window_labels.hpp"
#include "shortcuts/actions.hpp"

#include "capture/screen_watch_state.hpp"
#include "shortcut_env.hpp"

#include <gtest/gtest.h>

namespace vorn::shortcuts {
namespace {

using Strings = std::vector<std::string>;

struct Actions : ::testing::Test, testing::ShortcutEnv {
    Actions() {
        // Not the defaults: the keys differ from what a test might hold elsewhere.
        for (const auto& [kind, key] : std::map<std::string, std::string>{{"listen", "Ctrl+Shift+L"},
                                                                          {"answer", "Ctrl+Shift+I"},
                                                                          {"panel", "Ctrl+Shift+P"},
                                                                          {"notes", "Ctrl+Shift+N"},
                                                                          {"context", "Ctrl+Shift+V"},
                                                                          {"hide", "Ctrl+Shift+H"},
                                                                          {"opacity", "Ctrl+Shift+O"},
                                                                          {"opacity_up", "Ctrl+Shift+Up"},
                                                                          {"opacity_down", "Ctrl+Shift+Down"}})
            EXPECT_EQ(reg(kind, key), "ok");
        // Taking the request clears it. One test below presses the context key and never takes it,
        // so a leftover must not reach the next test.
        take_pending_screen_analysis();
    }
    // Counts exact matches of a whole line, made of target, event name and JSON payload.
    int count_sent(const std::string& line) {
        const auto lines = sent_lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

// Three presses without a release are one action, and neither release sends anything. The release
// does re-arm the key, so the following tap brings the count to 2.
TEST_F(Actions, AHeldKeyActsOnceAndAReleaseNever) {
    press("Ctrl+Shift+O");
    press("Ctrl+Shift+O");  // the desktop repeating the held key
    press("Ctrl+Shift+O");
    release("Ctrl+Shift+O");
    release("Ctrl+Shift+O");
    EXPECT_EQ(count_sent("* toggle-background-opacity null"), 1);
    tap("Ctrl+Shift+O");
    EXPECT_EQ(count_sent("* toggle-background-opacity null"), 2);
}

TEST_F(Actions, OpacityStepsAreWholeTens) {
    tap("Ctrl+Shift+Up");
    tap("Ctrl+Shift+Down");
    EXPECT_EQ(sent_lines(), (Strings{"* adjust-background-opacity 10", "* adjust-background-opacity -10"}));
}

TEST_F(Actions, ListenHidesWhenVisibleAndShowsOtherwise) {
    EXPECT_EQ(call("open_listen_window"), "null");
    EXPECT_EQ(call("open_input_window"), "null");
    ASSERT_TRUE(visible("listen"));
    // Opening the windows has already placed "input", so only a count above this one shows that
    // hiding "listen" moved it again.
    const int reflows = count_calls("set_position input");
    announced.clear();
    tap("Ctrl+Shift+L");
    EXPECT_FALSE(visible("listen"));
    EXPECT_EQ(announced, Strings{"listen false"});
    EXPECT_GT(count_calls("set_position input"), reflows);  // the stack closed up
    EXPECT_TRUE(was_sent("* window-visibility-changed {\"window\":\"listen\",\"visible\":false}"));
    tap("Ctrl+Shift+L");
    // The show runs as a task, so the window is not expected to be visible as soon as the tap
    // returns.
    EXPECT_TRUE(pump_until([&] { return visible("listen"); }));
}

TEST_F(Actions, ListenAnswerAndContextCloseTheSecondaryWindowsFirst) {
    for (const char* key : {"Ctrl+Shift+L", "Ctrl+Shift+I", "Ctrl+Shift+V"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(call("open_panel_window"), "null");
        ASSERT_TRUE(visible("panel"));
        press(key);
        EXPECT_FALSE(visible("panel"));  // at once, before the show's task
        release(key);
        EXPECT_TRUE(pump_until([&] { return visible("listen") || visible("input"); }));
    }
    // The panel's own key toggles it with no such first step.
    EXPECT_EQ(call("open_notes_window"), "null");
    // Were the secondary windows closed first here too, the toggle would find "notes" hidden and
    // go on to show it.
    tap("Ctrl+Shift+N");
    EXPECT_FALSE(visible("notes"));
}

TEST_F(Actions, ContextAsksTheAskWindowEvenWhenItCannotBeShown) {
    // The window cannot be created, yet the event is sent and the request stays pending. A page
    // that was not there to hear the event can still learn of it by taking the request.
    windows().fail_next("create", "input");
    tap("Ctrl+Shift+V");
    EXPECT_TRUE(pump_until([&] { return was_sent("input ask:analyze-screen null"); }));
    EXPECT_FALSE(windows().exists("input"));
    EXPECT_EQ(call("take_pending_screen_analysis"), "true");
    // The first take used the request up, so one press never yields two analyses.
    EXPECT_EQ(call("take_pending_screen_analysis"), "false");

    // Visible already: it stays so, and is asked again.
    EXPECT_EQ(call("open_input_window"), "null");
    {
        // The log is guarded by its mutex. It is emptied because the line from the first tap would
        // satisfy the wait below before the second tap had done anything.
        std::lock_guard lock(sent_mutex);
        sent.clear();
    }
    tap("Ctrl+Shift+V");
    EXPECT_TRUE(pump_until([&] { return was_sent("input ask:analyze-screen null"); }));
    EXPECT_TRUE(visible("input"));
    EXPECT_EQ(call("take_pending_screen_analysis"), "true");
}

// Each press sends its own event, but the pending request is a flag and not a count: two presses,
// two events, one true answer.
TEST_F(Actions, TwoContextPressesBeforeATakeMakeOneAnalysis) {
    EXPECT_EQ(call("take_pending_screen_analysis"), "false");  // no press
    tap("Ctrl+Shift+V");
    tap("Ctrl+Shift+V");
    EXPECT_TRUE(pump_until([&] { return count_sent("input ask:analyze-screen null") == 2; }));
    EXPECT_EQ(call("take_pending_screen_analysis"), "true");
    EXPECT_EQ(call("take_pending_screen_analysis"), "false");
}

TEST_F(Actions, HideHidesEveryWindowAndBringsTheSameOnesBack) {
    EXPECT_EQ(call("open_listen_window"), "null");
    make_shown("notes");
    // Hidden directly on the platform, so "notes" exists but is not visible when the key is
    // pressed. Only windows visible at that moment are recorded and brought back.
    windows().hide("notes");  // hidden before: stays hidden
    announced.clear();
    tap("Ctrl+Shift+H");
    EXPECT_FALSE(visible(platform::k_main_window));
    EXPECT_FALSE(visible("listen"));
    EXPECT_TRUE(hide.app.with([](HiddenApp& h) { return h.hidden; }));
    tap("Ctrl+Shift+H");
    EXPECT_TRUE(visible(platform::k_main_window));
    EXPECT_TRUE(visible("listen"));
    EXPECT_FALSE(visible("notes"));
    // Hiding the whole application is not announced as a change of each window, unlike the toggle
    // of "listen".
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(hide.app.with([](HiddenApp& h) { return h.hidden; }));
}

// Covers a failure halfway through each direction. A failed hide is undone completely, while a
// failed show keeps what it managed and records the rest for the next press.
TEST_F(Actions, AFailedHideOrShowKeepsWhatIsTrue) {
    EXPECT_EQ(call("open_listen_window"), "null");
    // "listen" is hidden first, then "main" fails: "listen" comes back, nothing is hidden.
    windows().fail_next("hide", platform::k_main_window);
    tap("Ctrl+Shift+H");
    EXPECT_TRUE(visible("listen"));
    EXPECT_TRUE(visible(platform::k_main_window));
    EXPECT_FALSE(hide.app.with([](HiddenApp& h) { return h.hidden; }));

    tap("Ctrl+Shift+H");
    ASSERT_FALSE(visible(platform::k_main_window));
    // "listen" comes back and "main" does not, so the record shrinks to "main" alone and the next
    // tap tries to show it again instead of hiding "listen".
    windows().fail_next("show", platform::k_main_window);
    tap("Ctrl+Shift+H");
    EXPECT_TRUE(visible("listen"));
    EXPECT_FALSE(visible(platform::k_main_window));
    const auto left = hide.app.with([](HiddenApp& h) { return h.windows; });
    // Stops the test before left[0] is read from an empty list.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].label, platform::k_main_window);
    tap("Ctrl+Shift+H");
    EXPECT_TRUE(visible(platform::k_main_window));
    EXPECT_FALSE(hide.app.with([](HiddenApp& h) { return h.hidden; }));
}

TEST_F(Actions, HidingTheAskWindowStopsTheScreenWatch) {
    auto& watch = app.manage<capture::ScreenWatchState>();
    EXPECT_EQ(call("open_input_window"), "null");
    // Starts the watch with three frames in hand, so that the empty list afterwards proves they
    // were dropped.
    watch.watch.with([](capture::ScreenWatch& w) {
        w.active = true;
        w.frames.resize(3);
    });
    tap("Ctrl+Shift+I");
    EXPECT_FALSE(visible("input"));
    // Copies the state out, so the checks work on one consistent snapshot.
    const auto after = watch.watch.with([](capture::ScreenWatch& w) { return w; });
    EXPECT_FALSE(after.active);
    EXPECT_EQ(after.epoch, 1u);
    EXPECT_TRUE(after.frames.empty());
}

}  // namespace
}  // namespace vorn::shortcuts
