/*
 * Drives the HUD drag commands through DockEnv and reads back where the main window ends up. A
 * start keeps the gap between pointer and window in HudDragState, a move subtracts that gap from
 * the new pointer position and rounds the result, and an end stops the drag. The gap sits behind a
 * lock that the tests also fill and poison directly, to reach states the commands alone would not
 * produce. A move with no drag running succeeds and leaves the window where it is.
 */
#include "platform/window_labels.hpp"
#include "windows/hud_drag.hpp"

#include "windows/hud_drag_state.hpp"
#include "working_windows_env.hpp"

#include <limits>

namespace vorn::windows {
namespace {

using testing::DockEnv;

platform::Point main_position(DockEnv& env) { return env.windows().window(platform::k_main_window)->position; }

TEST(HudDrag, KeepsTheGrabbedPointUnderThePointer) {
    DockEnv env;
    env.windows().set_physical_position(platform::k_main_window, 800, 450);
    const auto main_size = env.windows().window(platform::k_main_window)->size;

    struct Step {
        const char* command;
        nlohmann::json args;
        platform::Point expected;
    };
    // The steps run in order on one environment, so each expected position depends on the ones
    // before. The first start fixes the gap at 1000 - 800 = 200 and 500 - 450 = 50; the next move
    // gives 1100.5 - 200 = 900.5, rounded to 901. The last start, with the window at 13,-13, gives
    // a gap of 87 and 113, hence 90 - 87 = 3 and 110 - 113 = -3.
    const Step steps[] = {
        // A move before any start is accepted and moves nothing.
        {"hud_drag_move", {{"mouseX", 5000}, {"mouseY", 5000}}, {800, 450}},
        {"hud_drag_start", {{"mouseX", 1000}, {"mouseY", 500}}, {800, 450}},
        {"hud_drag_move", {{"mouseX", 1100.5}, {"mouseY", 600}}, {901, 550}},
        // Halves round away from zero on both sides of the origin.
        {"hud_drag_move", {{"mouseX", 187.5}, {"mouseY", 62.5}}, {-13, 13}},
        {"hud_drag_move", {{"mouseX", 212.5}, {"mouseY", 37.5}}, {13, -13}},
        {"hud_drag_end", nlohmann::json::object(), {13, -13}},
        {"hud_drag_end", nlohmann::json::object(), {13, -13}},
        // Moves after the end are ignored.
        {"hud_drag_move", {{"mouseX", 1000}, {"mouseY", 1000}}, {13, -13}},
        // A new start takes the window where it is now.
        {"hud_drag_start", {{"mouseX", 100}, {"mouseY", 100}}, {13, -13}},
        {"hud_drag_move", {{"mouseX", 90}, {"mouseY", 110}}, {3, -3}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
        EXPECT_EQ(env.call(step.command, step.args), "null");
        EXPECT_EQ(main_position(env), step.expected);
    }
    EXPECT_EQ(env.windows().window(platform::k_main_window)->size, main_size) << "a drag never resizes";
}

TEST(HudDrag, PositionsBeyondTheWindowRangeSaturate) {
    DockEnv env;
    env.windows().set_physical_position(platform::k_main_window, 0, 0);
    ASSERT_EQ(env.call("hud_drag_start", {{"mouseX", 0}, {"mouseY", 0}}), "null");
    // With the window and the grab point both at the origin the gap is zero, so the raw pointer
    // values reach the rounding and go past the int range on both axes.
    ASSERT_EQ(env.call("hud_drag_move", {{"mouseX", 1e12}, {"mouseY", -1e12}}), "null");
    EXPECT_EQ(main_position(env), (platform::Point{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}));

    struct Case {
        double value;
        int expected;
    };
    // The first two and the third land exactly on the limits by rounding alone: 2147483646.5 goes
    // up to 2147483647, and -2147483648.4 goes to -2147483648. The larger ones have to be clamped
    // before the conversion, because converting an out-of-range double to int is undefined in C++.
    // NaN has no nearest integer and counts as 0.
    const Case cases[] = {{2147483646.5, std::numeric_limits<int>::max()},
                          {2147483647.0, std::numeric_limits<int>::max()},
                          {-2147483648.4, std::numeric_limits<int>::min()},
                          {-2147483649.0, std::numeric_limits<int>::min()},
                          {1e300, std::numeric_limits<int>::max()},
                          {-0.5, -1},
                          {0.49, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(saturating_round(c.value), c.expected) << c.value;
}

TEST(HudDrag, FailsWithoutMainOrWithABrokenLock) {
    DockEnv without(false);
    EXPECT_EQ(without.call("hud_drag_start", {{"mouseX", 1}, {"mouseY", 1}}), "err:main window not found");
    EXPECT_EQ(without.call("hud_drag_move", {{"mouseX", 1}, {"mouseY", 1}}), "null") << "no drag runs";
    // A start fails without a main window, so the gap is put in by hand. That gets the move past
    // its check for a running drag and on to the window lookup.
    without.app.state<HudDragState>().offset.with([](std::optional<HudDragOffset>& o) { o = HudDragOffset{1, 1}; });
    EXPECT_EQ(without.call("hud_drag_move", {{"mouseX", 1}, {"mouseY", 1}}), "err:main window not found");
    EXPECT_EQ(without.call("hud_drag_end"), "null");
    EXPECT_EQ(without.call("apply_transparency"), "null") << "succeeds without main";

    DockEnv env;
    env.windows().set_physical_position(platform::k_main_window, 10, 10);
    ASSERT_EQ(env.call("hud_drag_start", {{"mouseX", 20}, {"mouseY", 20}}), "null");
    env.windows().fail_next("set_physical_position", platform::k_main_window);
    EXPECT_EQ(env.call("hud_drag_move", {{"mouseX", 30}, {"mouseY", 30}}), "err:set_physical_position failed for main");
    env.windows().fail_next("outer_position", platform::k_main_window);
    EXPECT_EQ(env.call("hud_drag_start", {{"mouseX", 20}, {"mouseY", 20}}), "err:outer_position failed for main");

    // One call is enough for the whole loop: the lock stays poisoned, and each of the three
    // commands has to report it, the end included.
    env.app.state<HudDragState>().offset.poison();
    for (const char* command : {"hud_drag_start", "hud_drag_move", "hud_drag_end"}) {
        const auto args = std::string(command) == "hud_drag_end" ? nlohmann::json::object()
                                                                  : nlohmann::json{{"mouseX", 1}, {"mouseY", 1}};
        EXPECT_EQ(env.call(command, args), "err:poisoned lock: another task failed inside") << command;
    }
}

TEST(HudDrag, ApplyTransparencyClearsTheHudsBackground) {
    DockEnv env;
    EXPECT_EQ(env.call("apply_transparency"), "null");
    EXPECT_EQ(env.count_calls("make_transparent main"), 1);
    EXPECT_TRUE(env.windows().window(platform::k_main_window)->transparent);
}

}  // namespace
}  // namespace vorn::windows
