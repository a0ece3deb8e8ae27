/*
 * Plays whole drags of dockable windows through the dock_drag_start, dock_drag_move and
 * dock_drag_end commands, on a test environment that records window calls and zone events. The
 * start fixes the distance between pointer and window; each move places the window by that
 * distance, docks or undocks it as it crosses the zone around "main", and sends an event. The end
 * sends a last event and lays the docked windows out again. The zone test calls the geometry check
 * directly, without windows.
 */
#include "platform/window_labels.hpp"
#include "windows/dock_drag.hpp"

#include "working_windows_env.hpp"

namespace vorn::windows {
namespace {

using testing::DockEnv;

nlohmann::json pointer(const char* window, double x, double y) {
    return {{"window", window}, {"mouseX", x}, {"mouseY", y}};
}

// Builds the expected event as the environment records it: the target window, then the payload as
// compact JSON. The text is compared whole, so key order matters.
std::string zone(const char* type, bool in_zone, bool docked, bool ended) {
    return fmt::format(R"(main {{"windowType":"{}","inZone":{},"isDocked":{},"dragEnded":{}}})", type, in_zone,
                       docked, ended);
}

// Docked here means attached as a child of "main". A window that doesn't exist counts as not
// attached.
bool is_child(DockEnv& env, const std::string& label) {
    auto w = env.windows().window(label);
    return w && w->parent == platform::k_main_window;
}

// "main" is 1200 x 800 at (360, 100): the zone reaches x 310 to 1610, y 50 to 950.
TEST(DockZone, EdgesAreInclusive) {
    DockDrag d;
    d.window_width = 400;
    d.window_height = 300;
    d.main_x = 360;
    d.main_y = 100;
    d.main_width = 1200;
    d.main_height = 800;
    struct Case {
        double x, y;
        bool in;
    } const cases[] = {
        {310 - 400, 500, true},    // right edge exactly 50 left of main
        {310 - 401, 500, false},   // one pixel further
        {1610, 500, true},         // left edge exactly 50 right of main
        {1610.5, 500, false},      // unrounded positions count
        {800, 50 - 300, true},     // bottom edge on the zone's top
        {800, 950, true},          // top edge on the zone's bottom
        {800, 951, false},
    };
    // x and y are the dragged window's top-left corner, not the pointer. At x = -90 the 400 wide
    // window ends at 310 and just touches the zone; at -91 it ends at 309 and is out.
    for (const auto& c : cases) EXPECT_EQ(in_docking_zone(c.x, c.y, d), c.in) << c.x << "," << c.y;
}

TEST(DockDrag, MovesByTheGrabOffsetAndRoundsHalvesAway) {
    DockEnv env;
    env.make_shown("listen");
    env.windows().set_position("listen", 900, 580);
    // The pointer is 100 right of and 20 below the window's corner, and this offset holds for the
    // whole drag: a move to 1200,700 gives 1100,680.
    ASSERT_EQ(env.call("dock_drag_start", pointer("listen", 1000, 600)), "null");
    EXPECT_TRUE(env.zone_events.empty()) << "the start sends nothing";

    EXPECT_EQ(env.call("dock_drag_move", pointer("listen", 1200, 700)), "null");
    EXPECT_EQ(env.frame("listen").substr(0, 8), "1100,680");
    env.call("dock_drag_move", pointer("listen", 1200.5, 699.5));
    // 1200.5 - 100 = 1100.5 becomes 1101 and 699.5 - 20 = 679.5 becomes 680. Rounding halves to
    // even would give 1100 for x.
    EXPECT_EQ(env.windows().calls().back(), "set_physical_position listen 1101,680");
}

TEST(DockDrag, DocksOnEnteringUndocksOnLeavingAndReflowsAtTheEnd) {
    DockEnv env;
    env.set_work_area(1920, 1.0, 2000);
    env.make_shown("listen");  // 1080 x 520
    env.windows().set_position("listen", 1700, 980);
    // The grab offset is 10,10. The moves below put the left edge at 1690, beyond the zone's 1610,
    // then at 1490 and 1390, both inside it.
    ASSERT_EQ(env.call("dock_drag_start", pointer("listen", 1710, 990)), "null");

    // Still outside: right of the zone.
    env.call("dock_drag_move", pointer("listen", 1700, 990));
    EXPECT_FALSE(is_child(env, "listen"));
    // Entering docks it at once.
    env.call("dock_drag_move", pointer("listen", 1500, 900));
    EXPECT_TRUE(is_child(env, "listen"));
    // Moving inside repeats the same event.
    env.call("dock_drag_move", pointer("listen", 1400, 900));
    // One event for each move, sent even when nothing changed, and isDocked already shows the
    // state after that move.
    EXPECT_EQ(env.zone_events, (std::vector<std::string>{zone("listen", false, false, false),
                                                         zone("listen", true, true, false),
                                                         zone("listen", true, true, false)}));

    env.zone_events.clear();
    ASSERT_EQ(env.call("dock_drag_end", {{"window", "listen"}}), "null");
    // The closing event reports inZone as false although the window is docked; isDocked carries
    // the result.
    EXPECT_EQ(env.zone_events, std::vector<std::string>{zone("listen", false, true, true)});
    // Centred under "main", whose middle is at 960: 960 - 540 = 420. The top is 10 below its lower
    // edge at 900.
    EXPECT_EQ(env.frame("listen"), "420,910 1080x520") << "snapped into the row under main";
    EXPECT_EQ(env.call("dock_get_state"), R"({"context":false,"input":false,"listen":true})");

    // A docked "input" dragged away is set free where it is dropped.
    env.make_shown("input");
    dock_window(env.app, DockWindowKind::input);
    ASSERT_TRUE(is_child(env, "input"));
    // Docking has just moved the window into the row, so its position is read afresh to get a true
    // offset of 5,5.
    const auto at = env.windows().window("input")->position;
    env.zone_events.clear();
    env.call("dock_drag_start", pointer("input", at.x + 5, at.y + 5));
    // Places the window at 0,1070. Its right edge at 760 is still level with the zone, so it is
    // the top edge, below 950, that takes it out.
    env.call("dock_drag_move", pointer("input", 5, 1075));  // far below-left of the zone
    EXPECT_FALSE(is_child(env, "input"));
    env.call("dock_drag_end", {{"window", "input"}});
    EXPECT_EQ(env.zone_events, (std::vector<std::string>{zone("input", false, false, false),
                                                         zone("input", false, false, true)}));
    // The layout at the end skips undocked windows, so the drop position stays.
    EXPECT_EQ(env.frame("input"), "0,1070 760x400") << "left where it was dropped";
}

TEST(DockDrag, IgnoresMovesOfOtherMembersAndRefusesBadInput) {
    DockEnv env;
    env.make_shown("listen");
    env.make_shown("input");
    const auto calls = env.windows().calls().size();
    EXPECT_EQ(env.call("dock_drag_move", pointer("listen", 10, 10)), "null") << "no drag yet";
    env.call("dock_drag_start", pointer("listen", 10, 10));
    EXPECT_EQ(env.call("dock_drag_move", pointer("input", 10, 10)), "null") << "another member";
    // Neither ignored move, nor the start between them, made a window call.
    EXPECT_EQ(env.windows().calls().size(), calls);
    EXPECT_TRUE(env.zone_events.empty());

    EXPECT_EQ(env.call("dock_drag_start", pointer("panel", 1, 1)),
              "err:invalid args `window` for command `dock_drag_start`: unknown variant `panel`, expected one of "
              "`context`, `input`, `listen`");
    // "context" is a valid name, so it passes the argument check and fails only because no such
    // window was made.
    EXPECT_EQ(env.call("dock_drag_start", pointer("context", 1, 1)), "err:window 'context' not found");
    env.windows().fail_next("set_physical_position", "listen");
    // The refused starts above did not end the "listen" drag: this move still gets as far as
    // placing the window.
    EXPECT_EQ(env.call("dock_drag_move", pointer("listen", 500, 500)), "err:set_physical_position failed for listen");
    EXPECT_TRUE(env.zone_events.empty()) << "a failed move sends no event";

    DockEnv no_main(false);
    no_main.make_shown("listen");
    EXPECT_EQ(no_main.call("dock_drag_start", pointer("listen", 1, 1)), "err:main window not found");
}

}  // namespace
}  // namespace vorn::windows
