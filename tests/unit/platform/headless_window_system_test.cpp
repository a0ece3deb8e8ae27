/*
 * Drives a headless window system through program calls and simulated user actions, and checks the
 * geometry, events, call list and injected errors that come back. The fixture gives each test a
 * fresh window system whose handler turns events into short strings, so a whole sequence compares
 * as one list. Tests open windows by label, act on them, then read the state or that list. Some
 * clear the list after their setup, so that only the step under test is compared.
 */
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"

#include <gtest/gtest.h>

namespace vorn::platform::headless {
namespace {

// A focus event has one kind for both directions, so the flag picks the word: "main focus" or
// "main blur".
std::string describe(const WindowEvent& e) {
    switch (e.kind) {
        case WindowEventKind::focus_changed:
            return e.label + (e.focused ? " focus" : " blur");
        case WindowEventKind::close_requested:
            return e.label + " close-requested";
        case WindowEventKind::moved:
            return e.label + " moved";
        case WindowEventKind::resized:
            return e.label + " resized";
        case WindowEventKind::destroyed:
            return e.label + " destroyed";
    }
    // With no default label in the switch, a compiler that checks enum switches can point out a
    // kind that has no case.
    return "?";
}

struct Desktop : ::testing::Test {
    HeadlessWindowSystem windows;
    std::vector<std::string> events;

    Desktop() {
        // The handler captures this, which holds because gtest builds one fixture per test and
        // uses it in place.
        windows.set_event_handler([this](const WindowEvent& e) { events.push_back(describe(e)); });
    }
    // Width and height are logical units. No position is set, and tests below count on such a
    // window starting at 0,0.
    void open(const std::string& label, double width = 100, double height = 50) {
        auto o = window_options(label);
        o.width = width;
        o.height = height;
        windows.create(o);
    }
};

TEST_F(Desktop, GeometryIsLogicalInAndPhysicalOut) {
    auto o = window_options("permissions");
    o.width = 640;
    o.height = 720;
    o.min_width = 480;
    o.min_height = 560;
    o.center = true;
    // The y expected below is 25 + 335 / 2 = 25 + 167 = 192, since integer division drops the
    // half.
    windows.create(o);
    // Centred on the default screen's work area, below its 25-pixel panel.
    EXPECT_EQ(windows.outer_position("permissions"), (Point{640, 25 + (1055 - 720) / 2}));
    EXPECT_EQ(windows.inner_size("permissions"), (Size{640, 720}));

    windows.set_scale_factor("permissions", 2.0);
    EXPECT_EQ(windows.outer_size("permissions"), (Size{1280, 1440}));
    // Logical 10.5 and 20 at scale 2 come out as physical 21 and 40.
    windows.set_position("permissions", 10.5, 20);
    EXPECT_EQ(windows.outer_position("permissions"), (Point{21, 40}));
    EXPECT_EQ(windows.inner_position("permissions"), (Point{21, 40}));
    // The minimum size holds against the program as well.
    windows.set_size("permissions", 300, 600);
    // The width 300 is raised to the minimum 480, which is 960 physical. The height 600 is above
    // its minimum 560 and gives 1200.
    EXPECT_EQ(windows.outer_size("permissions"), (Size{960, 1200}));
    // Creating the window and changing its scale add nothing to the list.
    EXPECT_EQ(events, (std::vector<std::string>{"permissions moved", "permissions resized"}));
}

TEST_F(Desktop, TheCurrentMonitorHoldsMostOfTheWindow) {
    // Right begins at x 1920, where Left ends, and each work area is 40 pixels shorter than its
    // screen.
    const Monitor left{"Left", {0, 0}, {1920, 1080}, 1.0, {0, 0}, {1920, 1040}};
    const Monitor right{"Right", {1920, 0}, {2560, 1440}, 2.0, {1920, 0}, {2560, 1400}};
    windows.set_monitors({left, right});
    open("notes", 400, 300);
    struct Case {
        double x;
        const char* monitor;
    };
    // The window is 400 wide. At 1800 it has 120 pixels on Left and 280 on Right; at 1600 it has
    // 320 on Left and 80 on Right. At 9000 it touches neither, and the answer falls back to Left,
    // the primary.
    for (const Case c : {Case{100, "Left"}, Case{1800, "Right"}, Case{1600, "Left"}, Case{9000, "Left"}}) {
        windows.set_position("notes", c.x, 0);
        EXPECT_EQ(windows.current_monitor("notes")->name, c.monitor) << c.x;
    }
    EXPECT_EQ(windows.primary_monitor()->name, "Left");
    // From here the window is wholly on Right, so centring uses that work area: 1920 + 1080 = 3000
    // and 1100 / 2 = 550. Its width still counts as 400, so Right's scale of 2.0 is not applied to
    // it.
    windows.set_position("notes", 2000, 0);
    windows.center("notes");
    EXPECT_EQ(windows.outer_position("notes"), (Point{1920 + (2560 - 400) / 2, (1400 - 300) / 2}));

    windows.set_monitors({});
    EXPECT_FALSE(windows.current_monitor("notes"));
    EXPECT_FALSE(windows.primary_monitor());
}

TEST_F(Desktop, AttachedChildrenMoveWithTheirParent) {
    open(platform::k_main_window);
    open("listen");
    open("input");
    open("help");
    windows.set_position("listen", 100, 200);
    windows.set_position("input", 300, 200);
    // The parent comes first, then the child. Attaching does not move the child.
    windows.attach_child(platform::k_main_window, "listen");
    windows.attach_child("listen", "input");  // a child's child follows too
    events.clear();

    // Children move by the parent's offset, not to its position: main goes from 0,0 to 10,5, so
    // listen goes from 100,200 to 110,205. The parent's event comes before those of its
    // descendants.
    windows.set_position(platform::k_main_window, 10, 5);
    EXPECT_EQ(windows.outer_position("listen"), (Point{110, 205}));
    EXPECT_EQ(windows.outer_position("input"), (Point{310, 205}));
    EXPECT_EQ(events, (std::vector<std::string>{"main moved", "listen moved", "input moved"}));
    windows.user_move(platform::k_main_window, {0, 0});
    EXPECT_EQ(windows.outer_position("input"), (Point{300, 200}));

    // main is already above input through listen, so this link would close a loop and is refused.
    EXPECT_THROW(windows.attach_child("input", platform::k_main_window), WindowError);
    // Re-attaching moves the child to its new parent only.
    windows.attach_child("help", "input");
    EXPECT_EQ(windows.window("listen")->children, std::vector<std::string>{});
    windows.detach_child(platform::k_main_window, "listen");
    // main moves by 50,50, but listen is detached by now and stays at 100,200.
    windows.set_position(platform::k_main_window, 50, 50);
    EXPECT_EQ(windows.outer_position("listen"), (Point{100, 200}));

    windows.attach_child(platform::k_main_window, "listen");
    // Closing a parent does not close its child, which must still be movable afterwards.
    windows.close(platform::k_main_window);
    EXPECT_EQ(windows.window("listen")->parent, "");
    EXPECT_NO_THROW(windows.set_position("listen", 0, 0));
}

TEST_F(Desktop, AFailureIsInjectedForTheNextCallOfItsKindOnItsLabel) {
    open(platform::k_main_window);
    open("listen");
    struct Case {
        const char* call;
        std::function<void()> run;
    };
    // The string has to name the same call that run makes, because the injected failure is matched
    // by it. attach_child is matched by its parent's label, the first argument, hence the special
    // case in the loop.
    const Case cases[] = {
        {"show", [&] { windows.show("listen"); }},
        {"outer_size", [&] { windows.outer_size("listen"); }},
        {"scale_factor", [&] { windows.scale_factor("listen"); }},
        {"current_monitor", [&] { windows.current_monitor("listen"); }},
        {"is_visible", [&] { windows.is_visible("listen"); }},
        {"set_position", [&] { windows.set_position("listen", 1, 2); }},
        {"attach_child", [&] { windows.attach_child(platform::k_main_window, "listen"); }},
        {"make_floating_panel", [&] { windows.make_floating_panel("listen"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        windows.fail_next(c.call, std::string(c.call) == "attach_child" ? platform::k_main_window : "listen");
        windows.fail_next(c.call, "other");  // another label's failure stays pending
        try {
            c.run();
            // Without this, a call that wrongly succeeds would skip the catch block and pass
            // unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const WindowError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.call) + " failed for " +
                                                 (std::string(c.call) == "attach_child" ? platform::k_main_window : "listen"));
        }
        // The injected failure is used up by the first run, so the same call now works.
        EXPECT_NO_THROW(c.run());
    }
    EXPECT_THROW(windows.show("nowhere"), WindowError);
}

TEST_F(Desktop, CallsAreListedInOrderInTheirStableForm) {
    open(platform::k_main_window);
    open("listen");
    windows.make_transparent("listen");
    windows.make_floating_panel("listen");
    // Numbers are listed in their shortest form, 10 and not 10.0, while 20.5 keeps its fraction.
    windows.set_position("listen", 10, 20.5);
    windows.set_size("listen", 1080, 520);
    windows.attach_child(platform::k_main_window, "listen");
    windows.set_ignore_cursor_events("listen", true);
    windows.set_solid_background(platform::k_main_window, 0.5, 0.5, 0.5);
    windows.focus("listen");
    windows.outer_size("listen");  // queries are not calls
    windows.user_close(platform::k_main_window);    // nor are the user's actions
    // listen was attached to main but outlives its closing, so this call still finds it.
    windows.close("listen");
    EXPECT_EQ(windows.calls(), (std::vector<std::string>{"create main", "create listen", "make_transparent listen",
                                                         "make_floating_panel listen", "set_position listen 10,20.5",
                                                         "set_size listen 1080,520", "attach_child main listen",
                                                         "set_ignore_cursor_events listen true",
                                                         "set_solid_background main", "focus listen", "close listen"}));
}

TEST_F(Desktop, TheUsersCloseIsRequestedFirstAndAProgramCloseIsNot) {
    open("auth");
    open("update");
    open(platform::k_main_window);
    // The fixture's handler only records, so after the request the window system destroys the
    // window itself.
    windows.user_close("auth");
    windows.close("update");
    EXPECT_EQ(events, (std::vector<std::string>{"auth close-requested", "auth destroyed", "update destroyed"}));
    EXPECT_FALSE(windows.exists("auth"));
    EXPECT_THROW(windows.user_close("auth"), WindowError);

    // A handler that closes the window itself: the window goes once.
    open("permissions");
    events.clear();
    // This replaces the fixture's handler. It closes the window while user_close is still running,
    // so user_close has to cope with the window being gone when the handler returns; a second
    // "destroyed" would show up in the list.
    windows.set_event_handler([this](const WindowEvent& e) {
        events.push_back(describe(e));
        if (e.kind == WindowEventKind::close_requested) windows.close(e.label);
    });
    windows.user_close("permissions");
    EXPECT_EQ(events, (std::vector<std::string>{"permissions close-requested", "permissions destroyed"}));
}

TEST_F(Desktop, FocusMovesFromWindowToWindow) {
    open(platform::k_main_window);
    open("listen");
    windows.hide("listen");
    windows.set_focus_from_user(platform::k_main_window);
    windows.focus("listen");
    windows.focus("listen");
    // The old window's blur comes before the new one's focus. Opening and hiding add no events,
    // and neither does focusing a window that already has the focus.
    EXPECT_EQ(events, (std::vector<std::string>{"main focus", "main blur", "listen focus"}));
    EXPECT_TRUE(windows.window("listen")->visible);  // focusing presents the window
    EXPECT_FALSE(windows.window(platform::k_main_window)->focused);
}

}  // namespace
}  // namespace vorn::platform::headless
