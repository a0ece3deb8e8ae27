/*
 * Drives the private cursor against a fake system cursor whose time moves only when a test
 * advances it. Each test starts or stops the cursor, injects failures or clicks, and then compares
 * two things: the state left in the fake, and the list of published changes. The rule behind most
 * checks is that hides and shows have to balance once the cursor is off. When a release fails, the
 * cursor has to stay active so that a later stop can try again.
 */
#include "cursor_private/private_cursor.hpp"

#include "platform/headless/fake_cursor_control.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::cursor_private {
namespace {

using platform::headless::FakeCursorControl;
using Call = FakeCursorControl::Call;
using namespace std::chrono_literals;

struct Published {
    bool active;
    bool supported;
    std::string error;  // "" for none
    bool operator==(const Published&) const = default;
};

// The change callback is a plain function that cannot carry state, so it finds its vector here.
// Only one Fixture may be alive at a time.
std::vector<Published>* g_published = nullptr;

void record(bool active, bool supported, const char* error) {
    // A null error becomes "", which lets expected lists be written as plain literals. The text is
    // copied, so it does not depend on how long the caller's pointer lasts.
    g_published->push_back({active, supported, error ? error : ""});
}

struct Fixture {
    // Declared before `cursor`, so the cursor is destroyed while the control it was created with
    // still exists.
    FakeCursorControl control;
    std::vector<Published> published;
    std::shared_ptr<PrivateCursor> cursor;

    explicit Fixture(bool supported = true) {
        control.supported = supported;
        g_published = &published;
        cursor = PrivateCursor::create(control);
        cursor->set_changed(&record);
    }
    ~Fixture() { g_published = nullptr; }
};

TEST(PrivateCursor, TwoTogglesLeaveTheSystemCursorAsItWas) {
    Fixture f;
    ASSERT_TRUE(f.cursor->start());
    // The balance counts hides minus shows: 1 means hidden once, and 0 means the system cursor is
    // back as it was.
    EXPECT_EQ(f.control.hide_balance(), 1);
    EXPECT_TRUE(f.control.background_on);
    EXPECT_TRUE(f.control.look_alike_visible);
    EXPECT_TRUE(f.control.timer_running());
    EXPECT_EQ(f.control.monitors(), 2u);

    f.control.advance(100ms);  // the look-alike follows at 120 Hz
    // At 120 Hz a tick takes about 8.3 ms, so 100 ms holds 12 of them. The lower bound leaves room
    // for an extra move at the start.
    EXPECT_GE(f.control.look_alike_moves, 12);

    ASSERT_TRUE(f.cursor->stop());
    EXPECT_EQ(f.control.hide_balance(), 0);
    EXPECT_FALSE(f.control.background_on);
    EXPECT_FALSE(f.control.look_alike_visible);
    EXPECT_FALSE(f.control.timer_running());
    EXPECT_EQ(f.control.monitors(), 0u);
    EXPECT_EQ(f.published, (std::vector<Published>{{true, true, ""}, {false, true, ""}}));
}

TEST(PrivateCursor, UnsupportedStartTouchesNothing) {
    Fixture f(false);
    EXPECT_FALSE(f.cursor->start());
    // The sum is used because a balance of 0 would also accept a hide followed by a show.
    EXPECT_EQ(f.control.hides + f.control.shows, 0);
    EXPECT_FALSE(f.control.look_alike_made);
    EXPECT_EQ(f.published, (std::vector<Published>{{false, false, k_unavailable_text}}));
}

TEST(PrivateCursor, EachFailingStepOfStartReleasesWhatItHeld) {
    struct Case {
        const char* name;
        std::map<Call, int> fail;
        bool refuse_global = false;
        std::vector<Published> published;
    };
    // The number of events depends on how far the start got. Background control fails before
    // anything is held, so only the error is published. When the hide or the monitor fails,
    // releasing what is held publishes an inactive state without an error first, and the error
    // follows.
    const Case cases[] = {
        {"background", {{Call::background_on, 1000}}, false, {{false, true, "Background cursor control failed (1000)"}}},
        {"hide", {{Call::hide, 1001}}, false, {{false, true, ""}, {false, true, "Cursor hide failed (1001)"}}},
        {"monitor", {}, true, {{false, true, ""}, {false, true, k_no_mouse_events_text}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.control.fail_codes = c.fail;
        f.control.refuse_global_monitor = c.refuse_global;
        EXPECT_FALSE(f.cursor->start());
        EXPECT_FALSE(f.cursor->active());
        EXPECT_EQ(f.control.hide_balance(), 0);
        EXPECT_FALSE(f.control.background_on);
        EXPECT_FALSE(f.control.timer_running());
        EXPECT_EQ(f.control.monitors(), 0u);
        EXPECT_EQ(f.published, c.published);
    }
}

TEST(PrivateCursor, ABurstOfClicksRefreshesOnce20msAfterTheLast) {
    Fixture f;
    f.cursor->start();
    // Clicks fall at 0, 5, ... 45 ms and the loop ends at 50 ms. Each click restarts the 20 ms
    // wait, so the refresh is due at 65 ms: not yet at 64, done by 66.
    for (int i = 0; i < 10; ++i) {
        f.control.click();
        f.control.advance(5ms);
    }
    EXPECT_EQ(f.control.shows, 0);
    f.control.advance(14ms);  // 19 ms after the last click
    EXPECT_EQ(f.control.shows, 0);
    f.control.advance(2ms);
    EXPECT_EQ(f.control.shows, 1);
    // One hide from the start and one from the refresh, which shows the cursor and hides it again.
    // The balance is thus back at 1.
    EXPECT_EQ(f.control.hides, 2);
    EXPECT_EQ(f.control.hide_balance(), 1);
    EXPECT_TRUE(f.cursor->active());
}

TEST(PrivateCursor, ARefreshQueuedBeforeAStopDoesNothing) {
    Fixture f;
    f.cursor->start();
    f.control.click();
    f.cursor->stop();
    // Taken after the stop, whose own show must not be counted. The 50 ms that follow go well past
    // the 20 ms at which the click's refresh was due.
    const int shows = f.control.shows;
    f.control.advance(50ms);
    EXPECT_EQ(f.control.shows, shows);
    EXPECT_EQ(f.control.hide_balance(), 0);
}

TEST(PrivateCursor, AFailedRefreshStopsAndPublishesTwice) {
    struct Case {
        const char* name;
        Call failing;
        int code;
        std::string error;
    };
    const Case cases[] = {
        {"show", Call::show, 7, "Cursor refresh failed (7)"},
        {"re-hide", Call::hide, 8, "Cursor hide failed (8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.cursor->start();
        // Drops the event of the successful start, so the two events counted below both come from
        // the failed refresh.
        f.published.clear();
        f.control.click();
        // Set only after the start, which itself needs a working hide.
        f.control.fail_codes[c.failing] = c.code;
        f.control.advance(20ms);
        ASSERT_EQ(f.published.size(), 2u);
        EXPECT_EQ(f.published.back().error, c.error);
        // Demands an inactive end only for the re-hide case. When the show fails, the condition is
        // false whatever `active` says.
        EXPECT_FALSE(f.published.back().active && c.failing == Call::hide);
    }
}

TEST(PrivateCursor, AFailedRestoreKeepsTheLookAlikeAndTheNextToggleStopsAgain) {
    Fixture f;
    f.cursor->start();
    // With the show failing, the system cursor is still hidden. The look-alike and its timer
    // therefore have to keep running, or the user would see no cursor at all.
    f.control.fail_codes[Call::show] = 5;
    EXPECT_FALSE(f.cursor->stop());
    EXPECT_TRUE(f.cursor->active());
    EXPECT_TRUE(f.control.timer_running());
    EXPECT_TRUE(f.control.look_alike_visible);
    EXPECT_EQ(f.published.back(), (Published{true, true, "Cursor restore failed (5)"}));

    // Once the fault is gone, the second stop has to finish the release and leave the balance at
    // 0, not at -1 or 1.
    f.control.fail_codes.clear();
    ASSERT_TRUE(f.cursor->active());  // a toggle now stops, not starts
    EXPECT_TRUE(f.cursor->stop());
    EXPECT_EQ(f.control.hide_balance(), 0);
    EXPECT_FALSE(f.control.background_on);
}

TEST(PrivateCursor, AFailedBackgroundReleaseShowsTheCursorButStaysActive) {
    Fixture f;
    f.cursor->start();
    // The show has already succeeded when this step fails, so the look-alike is gone and the real
    // cursor is visible. `active` stays true because background control is still held.
    f.control.fail_codes[Call::background_off] = 3;
    EXPECT_FALSE(f.cursor->stop());
    EXPECT_EQ(f.control.hide_balance(), 0);
    EXPECT_FALSE(f.control.look_alike_visible);
    EXPECT_EQ(f.published.back(), (Published{true, true, "Background cursor control failed (3)"}));
}

TEST(PrivateCursor, SleepWhileOnGivesEverythingBack) {
    Fixture f;
    f.cursor->start();
    // The system's notice has to release everything without a call to stop().
    f.control.system_stop();
    EXPECT_FALSE(f.cursor->active());
    EXPECT_EQ(f.control.hide_balance(), 0);
    EXPECT_FALSE(f.control.background_on);
}

}  // namespace
}  // namespace vorn::cursor_private
