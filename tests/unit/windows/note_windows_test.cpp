/*
 * Exercises the windows opened for single notes and the brightness window that sits beside the
 * HUB. A note id is used twice: reduced to plain characters it names the window, and
 * percent-encoded in full it goes into the page address and the start-up script. Opening a note
 * again reuses its window, and closing destroys it, whereas closing the brightness window only
 * hides it so that the next open can move and show it again. Sizes and offsets that no window
 * could have are turned away before a window is built.
 */
#include "platform/window_labels.hpp"
#include "windows/note_windows.hpp"

#include "working_windows_env.hpp"

namespace vorn::windows {
namespace {

using testing::DockEnv;

TEST(DetachedNoteWindow, BuildsOnePerNoteAndReusesIt) {
    DockEnv env;
    ASSERT_EQ(env.call("open_detached_note_window", {{"noteId", "a1"}}), "null");
    auto w = env.windows().window("detached-note-a1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "/#/detached-note?noteId=a1");
    EXPECT_EQ(w->options.init_script, "window.location.hash = '#/detached-note?noteId=a1';");
    EXPECT_EQ(w->options.title, "Note");
    // The frame text is the position, a space and the size; cutting at the space compares the
    // default size alone, whatever the placement was.
    EXPECT_EQ(env.frame("detached-note-a1").substr(env.frame("detached-note-a1").find(' ')), " 600x700");
    EXPECT_TRUE(w->options.resizable);
    EXPECT_TRUE(w->visible && w->focused && w->transparent);
    EXPECT_FALSE(w->floating_panel);
    EXPECT_TRUE(w->parent.empty());
    EXPECT_TRUE(env.announced.empty()) << "no visibility event";

    env.windows().hide("detached-note-a1");
    // The window exists and is merely hidden, so this call shows and focuses it. The new title is
    // not applied, as the check below shows: options count when the window is built.
    ASSERT_EQ(env.call("open_detached_note_window",
                       {{"noteId", "a1"}, {"title", "Other"}, {"width", 400}, {"height", 300}}),
              "null");
    w = env.windows().window("detached-note-a1");
    EXPECT_TRUE(w->visible && w->focused);
    EXPECT_EQ(w->options.title, "Note");
    EXPECT_EQ(env.count_calls("create detached-note-a1"), 1);

    // A null width is treated like a missing one and becomes 600, independently of the height,
    // which keeps the 300 given. An empty title is a value and stays empty.
    ASSERT_EQ(env.call("open_detached_note_window", {{"noteId", "b2"}, {"title", ""}, {"width", nullptr}, {"height", 300}}),
              "null");
    auto b = env.windows().window("detached-note-b2");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->options.title, "") << "only a missing title falls back";
    EXPECT_EQ(env.frame("detached-note-b2").substr(env.frame("detached-note-b2").find(' ')), " 600x300");
    EXPECT_TRUE(env.windows().exists("detached-note-a1"));

    ASSERT_EQ(env.call("close_detached_note_window", {{"noteId", "a1"}}), "null");
    EXPECT_FALSE(env.windows().exists("detached-note-a1"));
}

// The id ends up inside a single-quoted JavaScript string, where a raw quote would end the string
// and let the rest run as code. Encoding turns the quote into %27 and the semicolon into %3B. The
// label keeps letters, digits, underscores and hyphens, so x';alert(1);' becomes xalert1. Open and
// close must derive the label in the same way, or a close would not find its window.
TEST(DetachedNoteWindow, AnIdCannotBreakOutOfTheStartUpScript) {
    DockEnv env;
    ASSERT_EQ(env.call("open_detached_note_window", {{"noteId", "x';alert(1);'"}}), "null");
    auto w = env.windows().window("detached-note-xalert1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.init_script, "window.location.hash = '#/detached-note?noteId=x%27%3Balert%281%29%3B%27';");
    // Closing with the same raw id finds the same window.
    ASSERT_EQ(env.call("close_detached_note_window", {{"noteId", "x';alert(1);'"}}), "null");
    EXPECT_FALSE(env.windows().exists("detached-note-xalert1"));

    // Slashes and spaces leave the label too; the page still gets the whole id.
    ASSERT_EQ(env.call("open_detached_note_window", {{"noteId", "note 7/it's_a-b"}}), "null");
    w = env.windows().window("detached-note-note7its_a-b");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "/#/detached-note?noteId=note%207%2Fit%27s_a-b");
    ASSERT_EQ(env.call("close_detached_note_window", {{"noteId", "note 7/it's_a-b"}}), "null");
    EXPECT_FALSE(env.windows().exists("detached-note-note7its_a-b"));
}

TEST(NoteAndBrightnessWindows, RefuseSizesAndOffsetsNoWindowCanHave) {
    DockEnv env;
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* key;
    };
    // The values are finite and valid JSON, so they get as far as the range check. Negative zero
    // compares equal to zero and is no usable height. 5e-324 is the smallest positive double, so a
    // test for greater than zero alone would let it through.
    const Case cases[] = {
        {"open_detached_note_window", {{"noteId", "a"}, {"width", 1e308}, {"height", 300}}, "width"},
        {"open_detached_note_window", {{"noteId", "a"}, {"width", -1e308}, {"height", 300}}, "width"},
        {"open_detached_note_window", {{"noteId", "a"}, {"width", 400}, {"height", -0.0}}, "height"},
        {"open_detached_note_window", {{"noteId", "a"}, {"width", 400}, {"height", 5e-324}}, "height"},
        {"open_hub_brightness_window", {{"contentCenterY", 1e308}, {"contentRightX", 0}}, "contentCenterY"},
        {"open_hub_brightness_window", {{"contentCenterY", 0}, {"contentRightX", -1e308}}, "contentRightX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const std::string answer = env.call(c.command, c.args);
        EXPECT_TRUE(answer.find(std::string("invalid args `") + c.key + "` for command `" + c.command + "`") !=
                    std::string::npos)
            << answer;
    }
    // The refusals happen before any window is created, and the same id still opens afterwards
    // with the small but valid size 1 x 1.
    EXPECT_FALSE(env.windows().exists("detached-note-a"));
    EXPECT_FALSE(env.windows().exists("hubbrightness"));
    EXPECT_EQ(env.call("open_detached_note_window", {{"noteId", "a"}, {"width", 1}, {"height", 1}}), "null");
}

TEST(HubBrightnessWindow, SitsBesideTheButtonAndMovesWithTheHub) {
    DockEnv env;
    // At scale 2 the physical position 200,100 is 100,50 in logical points. The button's right
    // edge is then at 100 + 412 = 512 and its centre at 50 + 28 = 78; the window goes 10 to the
    // right of that edge and 20 above that centre, at 522,58.
    env.windows().set_scale_factor(platform::k_main_window, 2.0);
    env.windows().set_physical_position(platform::k_main_window, 200, 100);
    const nlohmann::json at{{"contentCenterY", 28}, {"contentRightX", 412}};
    ASSERT_EQ(env.call("open_hub_brightness_window", at), "null");
    auto w = env.windows().window("hubbrightness");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parent, platform::k_main_window);
    EXPECT_TRUE(w->visible && w->floating_panel);
    EXPECT_TRUE(env.announced.empty()) << "no visibility event";
    EXPECT_EQ(env.count_calls("set_position hubbrightness 522,58"), 1);

    // Closing hides it; the next open moves it beside the (dragged) HUB again.
    ASSERT_EQ(env.call("close_hub_brightness_window"), "null");
    EXPECT_FALSE(env.visible("hubbrightness"));
    env.windows().set_physical_position(platform::k_main_window, 400, 100);
    ASSERT_EQ(env.call("open_hub_brightness_window", at), "null");
    EXPECT_TRUE(env.visible("hubbrightness"));
    // The HUB is now at logical 200, so x becomes 200 + 412 + 10 = 622. The position is worked out
    // on each open, not kept from the first one, while the window itself is the same.
    EXPECT_EQ(env.count_calls("set_position hubbrightness 622,58"), 1);
    EXPECT_EQ(env.count_calls("create hubbrightness"), 1);
    // The window must not take the keyboard when it appears, on the first open or on later ones.
    EXPECT_EQ(env.count_calls("focus hubbrightness"), 0);

    EXPECT_EQ(env.call("open_hub_brightness_window", {{"contentCenterY", 28}}),
              "err:command open_hub_brightness_window missing required key contentRightX");
}

// Without a main window there is no position to measure from and no parent to attach to; the
// command still succeeds and shows the window.
TEST(HubBrightnessWindow, WithoutMainIsShownUnplacedAndUnattached) {
    DockEnv env(false);
    ASSERT_EQ(env.call("open_hub_brightness_window", {{"contentCenterY", 28}, {"contentRightX", 412}}), "null");
    auto w = env.windows().window("hubbrightness");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->parent.empty());
    EXPECT_EQ(env.count_calls("set_position hubbrightness"), 0);
}

}  // namespace
}  // namespace vorn::windows
