// Monitors, the screen watch and the chat-frame capture on fake screens, with
// the watch's clock moved by the test for the 30 s ages.
#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "capture/screen_commands.hpp"
#include "capture/screen_watch_state.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/main_thread_calls.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "windows/overlays.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace vorn::capture {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using platform::headless::FakeScreen;
using platform::headless::quadrant_screen;

// The command's answer, or its error text.
struct Answer {
    // Ordered, so that a dump shows the keys in the order the command wrote them and a test can
    // compare whole strings.
    nlohmann::ordered_json ok;
    std::string err;
};

// Runs the real screen commands on fake screens, with a separate thread playing the main thread.
// Tests go through run() or start() as a caller would, and reach into the watch state directly to
// set up or inspect what the commands do not show.
struct ScreenFixture : ::testing::Test {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    ScreenWatchState& state = app.manage<ScreenWatchState>();
    // Atomic, because the clock below is read on the runtime's threads while the test moves it.
    std::atomic<long long> clock_offset_ms{0};
    std::thread main_loop;

    ScreenFixture() {
        register_screen_commands(table);
        // The watch sees real time plus the offset, so time keeps flowing between calls and
        // advance() jumps ahead without a wait.
        state.now = [this] { return WatchClock::now() + std::chrono::milliseconds(clock_offset_ms.load()); };
        // The window must exist and be visible before any test starts: a hidden input window
        // cancels chat frames and stops the watch loop.
        platform.windows().create(platform::window_options("input"));
        platform.windows().show("input");
        // The window queries are answered on a main thread of their own.
        main_loop = std::thread([this] {
            platform.main_thread().adopt_current_thread();
            platform.main_thread().run_until_quit();
        });
    }
    ~ScreenFixture() override {
        // The watch is stopped while the main loop can still answer its window queries. The loop's
        // thread has to be joined before its member is destroyed, and the runtime goes down last.
        run("stop_screen_watch");
        platform.main_thread().quit();
        main_loop.join();
        runtime.shutdown();
    }

    auto& screens() { return platform.fake_screens(); }
    // Window calls belong on the main thread, which the fixture's loop owns.
    template <class Fn>
    auto on_main(Fn fn) {
        // The call hands back a value, so a function returning nothing is wrapped in one that
        // returns true.
        if constexpr (std::is_void_v<std::invoke_result_t<Fn>>) {
            platform::call_on_main_thread_within(platform.main_thread(), 5s, [&] {
                fn();
                return true;
            });
        } else {
            return platform::call_on_main_thread_within(platform.main_thread(), 5s, fn).value();
        }
    }
    void advance(std::chrono::milliseconds by) { clock_offset_ms += by.count(); }

    // Starts a command as if the input window had called it and returns a future, so that a test
    // can act while the command is still under way.
    std::future<CommandValue> start(const std::string& command, const json& args = json::object()) {
        const auto* entry = table.find(command);
        // Shared, because an asynchronous command keeps using the call by reference after this
        // function has returned.
        auto call = std::make_shared<CommandCall>(CommandCall{app, "input", decode_args(*entry->spec, args, false)});
        if (entry->async) {
            return boost::asio::co_spawn(
                runtime.io(), [entry, call]() -> boost::asio::awaitable<CommandValue> { co_return co_await entry->async(*call); },
                boost::asio::use_future);
        }
        // A synchronous command is run here on the calling thread. Its value or exception is put
        // in a future, so both kinds of command are settled in the same way.
        std::promise<CommandValue> done;
        try {
            done.set_value(entry->sync(*call));
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        return done.get_future();
    }
    // Blocks until the command is done and turns an exception into its text, so that an expected
    // failure can be compared like any other answer.
    static Answer settle(std::future<CommandValue> answer) {
        try {
            return {answer.get(), ""};
        } catch (const std::exception& e) {
            return {nullptr, e.what()};
        }
    }
    Answer run(const std::string& command, const json& args = json::object()) { return settle(start(command, args)); }
    nlohmann::ordered_json status() { return run("screen_watch_status").ok; }

    // Polls until `done` holds, for at most `limit`.
    template <class Fn>
    bool eventually(Fn done, std::chrono::milliseconds limit = 10s) {
        // Uses the real clock, so advance() does not shorten the limit.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // Counts frames that the status command reports, so one that has aged out does not count.
    bool has_frame() { return status()["frames"].size() == 1; }

    // A watch of `monitor` with one frame `age` old and no loop behind it.
    void place_watch_frame(std::optional<std::uint32_t> monitor, std::chrono::milliseconds age, std::string id = "f1") {
        // The age is taken off the watch's own clock, so it holds after advance() too. The capture
        // time 1234 is a recognisable number by which a test can tell that this frame was reused.
        state.watch.with([&](ScreenWatch& w) {
            w.active = true;
            w.monitor = monitor;
            w.frames.clear();
            w.frames.push_back({id, state.now() - age, std::make_shared<const std::string>("data:image/jpeg;base64,AA=="), 1234});
        });
    }
};

// ---- monitors and capture ----

TEST_F(ScreenFixture, ListsTheMonitorsInOrderWithTheirKeys) {
    // The primary monitor comes second on purpose: the list has to keep the platform's order and
    // not move it to the front.
    screens().set_screens({quadrant_screen(7, 2560, 1440, false, "Studio"), quadrant_screen(9, 1280, 1024, true, "Side")});
    const auto answer = run("list_capture_monitors");
    ASSERT_EQ(answer.err, "");
    EXPECT_EQ(answer.ok.dump(), R"([{"id":7,"name":"Studio","width":2560,"height":1440,"primary":false},)"
                                R"({"id":9,"name":"Side","width":1280,"height":1024,"primary":true}])");
    screens().fail_listing("the display went away");
    EXPECT_EQ(run("list_capture_monitors").err, "the display went away");
}

TEST_F(ScreenFixture, CaptureScreenTakesThePrimaryOrTheFirstAndReportsFailures) {
    struct Case {
        const char* what;
        std::vector<FakeScreen> screens;
        std::function<void()> inject;
        std::string error;
    };
    // The byte counts in the last case fit rows 3216 bytes apart, wider than the 800 * 4 = 3200
    // bytes of pixels. The full picture needs 599 * 3216 + 3200 = 1929584 bytes, as the last row
    // needs no padding; 599 * 3216 = 1926384 is exactly one row of pixels short.
    const Case cases[] = {
        {"the primary one", {quadrant_screen(3, 800, 600, false, "a"), quadrant_screen(4, 640, 480, true, "b")}, {}, ""},
        {"no primary: the first", {quadrant_screen(3, 800, 600, false, "a")}, {}, ""},
        {"no screen at all", {}, {}, "No screen available to capture"},
        {"a failed grab", {quadrant_screen(3, 800, 600, true, "a")}, [&] { screens().fail_next_grab("BadMatch"); },
         "BadMatch"},
        {"a short buffer", {quadrant_screen(3, 800, 600, true, "a")}, [&] { screens().short_next_grab(); },
         "the screen picture holds 1926384 bytes, 1929584 needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screens().set_screens(c.screens);
        // Runs after the screens are set, just before the capture it is meant to disturb.
        if (c.inject) c.inject();
        const auto answer = run("capture_screen");
        EXPECT_EQ(answer.err, c.error);
        if (c.error.empty()) {
            // "/9j/" is the Base64 form of the bytes FF D8 FF, with which a JPEG begins. A result
            // of 0 means that the text starts with the prefix.
            EXPECT_EQ(answer.ok.get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);
        }
    }
}

// ---- the watch ----

TEST_F(ScreenFixture, AStartedWatchKeepsOneFreshFrameAndAStartWithTheSameMonitorChangesNothing) {
    // The capture lock held, so that no capture can come before the look.
    ASSERT_TRUE(state.capture_lock->try_lock());
    ASSERT_EQ(run("start_screen_watch", {{"monitorId", 1}}).err, "");
    // The watch counts as active from the start command on, before there is a first picture.
    EXPECT_EQ(status().dump(), R"({"active":true,"frames":[],"manualFrame":null,"error":null})");
    state.capture_lock->unlock();
    ASSERT_TRUE(eventually([&] { return has_frame(); }));
    const nlohmann::ordered_json first = status()["frames"][0];
    // The id is a UUID in text form: 36 characters, with the version digit at index 14.
    EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(first["id"].get<std::string>()[14], '4');  // version 4
    EXPECT_EQ(run("screen_watch_image", {{"id", first["id"]}}).ok.get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);

    ASSERT_EQ(run("start_screen_watch", {{"monitorId", 1}}).err, "");
    // The whole frame is compared, id and capture time included, so a restart that captured anew
    // would show. The look has to come before the next regular capture.
    EXPECT_EQ(status()["frames"][0], first);
    // The next capture replaces it, a second or so later.
    ASSERT_TRUE(eventually([&] { return has_frame() && status()["frames"][0]["id"] != first["id"]; }));
    EXPECT_EQ(status()["frames"].size(), 1u);
}

TEST_F(ScreenFixture, AStartWithAnotherMonitorDropsTheFramesAndClearsTheError) {
    screens().set_screens({quadrant_screen(1, 640, 480, true, "a"), quadrant_screen(2, 320, 240, false, "b")});
    // Set before the start, so that the very first capture of the watch fails.
    screens().fail_next_grab("gone");
    ASSERT_EQ(run("start_screen_watch", {{"monitorId", 1}}).err, "");
    ASSERT_TRUE(eventually([&] { return status()["error"] == "capture_failed"; }));
    EXPECT_FALSE(status()["active"].get<bool>());
    // A stop leaves the error; the next start clears it.
    run("stop_screen_watch");
    EXPECT_EQ(status()["error"], "capture_failed");
    ASSERT_EQ(run("start_screen_watch", {{"monitorId", 1}}).err, "");
    // Already cleared when the start command returns, without waiting for a capture to succeed.
    EXPECT_EQ(status()["error"], nullptr);
    ASSERT_TRUE(eventually([&] { return has_frame(); }));
    // A manual frame is put in by hand, so that the change of monitor has both kinds of frame to
    // drop.
    state.watch.with([&](ScreenWatch& w) { w.manual_frame = w.frames.front(); });
    // Holding the lock keeps the loop from delivering a picture of monitor 2 before the empty
    // status has been seen.
    ASSERT_TRUE(state.capture_lock->try_lock());
    ASSERT_EQ(run("start_screen_watch", {{"monitorId", 2}}).err, "");
    EXPECT_EQ(status().dump(), R"({"active":true,"frames":[],"manualFrame":null,"error":null})");
    state.capture_lock->unlock();
    // An id that is not connected stops the watch at its first capture.
    ASSERT_EQ(run("start_screen_watch", {{"monitorId", 42}}).err, "");
    ASSERT_TRUE(eventually([&] { return status()["error"] == "capture_failed"; }));
}

TEST_F(ScreenFixture, FramesAgeOutAfter30Seconds) {
    ASSERT_EQ(run("start_screen_watch").err, "");
    ASSERT_TRUE(eventually([&] { return has_frame(); }));
    // Ends the loop, which would otherwise keep replacing the frame whose ageing is measured here.
    run("stop_screen_watch");
    place_watch_frame(std::nullopt, 0ms, "young");
    // The helper marks the watch active, so that is undone. The same frame also becomes the manual
    // one, to show that both age by the same rule.
    state.watch.with([&](ScreenWatch& w) { w.manual_frame = w.frames.front(); w.active = false; });
    advance(29s);
    EXPECT_EQ(status()["frames"].size(), 1u);
    EXPECT_EQ(run("screen_watch_image", {{"id", "young"}}).err, "");
    // The offset is now 29 + 1 = 30 s, and the real time spent comes on top, so the frame is at
    // least 30 s old and has expired.
    advance(1s);
    EXPECT_EQ(status().dump(), R"({"active":false,"frames":[],"manualFrame":null,"error":null})");
    EXPECT_EQ(run("screen_watch_image", {{"id", "young"}}).err, "Screen capture expired");
    // An id that did not exist gets the same answer as one that has expired.
    EXPECT_EQ(run("screen_watch_image", {{"id", "never"}}).err, "Screen capture expired");
}

TEST_F(ScreenFixture, HidingTheInputWindowResetsTheWatchButKeepsTheErrorAndTheMonitor) {
    ASSERT_EQ(run("start_screen_watch", {{"monitorId", 1}}).err, "");
    ASSERT_TRUE(eventually([&] { return has_frame(); }));
    // Puts in a manual frame that must be dropped and an error text that must survive the reset.
    state.watch.with([&](ScreenWatch& w) {
        w.manual_frame = w.frames.front();
        w.error = "kept";
    });
    const auto epoch = state.watch.with([](ScreenWatch& w) { return w.epoch; });
    // This goes through the application's own hide, which resets the watch itself. Hiding by way
    // of the platform, as other tests do, leaves it to a running loop to find out.
    on_main([this] { windows::hide_window(app, "input"); });
    EXPECT_EQ(status().dump(), R"({"active":false,"frames":[],"manualFrame":null,"error":"kept"})");
    state.watch.with([&](ScreenWatch& w) {
        EXPECT_EQ(w.monitor, 1u);
        // One hide raises the epoch by exactly one, which is how a reset can be recognised from
        // outside.
        EXPECT_EQ(w.epoch, epoch + 1);
    });
    // A poisoned lock skips the reset; the window is hidden all the same.
    on_main([this] { platform.windows().show("input"); });
    // From here on access to the watch fails, as the status command shows at the end, so the hide
    // must cope with that and still finish.
    state.watch.poison();
    on_main([this] { windows::hide_window(app, "input"); });
    EXPECT_FALSE(on_main([this] { return platform.windows().is_visible("input"); }));
    EXPECT_EQ(run("screen_watch_status").err, "poisoned lock: another task failed inside");
}

TEST_F(ScreenFixture, TheLoopStopsItselfWhenItFindsTheWindowHidden) {
    ASSERT_EQ(run("start_screen_watch").err, "");
    ASSERT_TRUE(eventually([&] { return has_frame(); }));
    // Hides the window behind the application's back, so nothing but the loop's own check can end
    // the watch.
    on_main([this] { platform.windows().hide("input"); });
    ASSERT_TRUE(eventually([&] { return !status()["active"].get<bool>(); }));
    EXPECT_EQ(status()["frames"], json::array());
}

TEST_F(ScreenFixture, TheLoopBacksOffWhileAChatFrameHoldsTheCaptureLock) {
    ASSERT_TRUE(state.capture_lock->try_lock());
    ASSERT_EQ(run("start_screen_watch").err, "");
    // Longer than the second or so between two captures, so the loop has had more than one chance
    // to try.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(screens().grabs(), 0u);
    // Finding the lock taken is not a failure: the watch stays active and gets its frame once the
    // lock is free.
    EXPECT_TRUE(status()["active"].get<bool>());
    state.capture_lock->unlock();
    ASSERT_TRUE(eventually([&] { return has_frame(); }));
}

// ---- the chat frame ----

TEST_F(ScreenFixture, AChatFrameReusesAYoungWatchFrameOfTheSameMonitorOnly) {
    struct Case {
        const char* what;
        // Empty stands for the main display. It is compared as it is and does not match the number
        // 1, even when monitor 1 is the main display, as the last case shows.
        std::optional<std::uint32_t> watched;
        json request;
        std::chrono::milliseconds age;
        bool reused;
    };
    // The requested age is capped at 1500 ms. Asked for 5000, a frame 1600 ms old is therefore too
    // old while one of 1400 ms is reused.
    const Case cases[] = {
        {"1.2 s old, 1500 asked", 1, {{"monitorId", 1}, {"maxAgeMs", 1500}}, 1200ms, true},
        {"5000 counts as 1500", 1, {{"monitorId", 1}, {"maxAgeMs", 5000}}, 1600ms, false},
        {"5000, 1.4 s old", 1, {{"monitorId", 1}, {"maxAgeMs", 5000}}, 1400ms, true},
        {"no max age: always new", 1, {{"monitorId", 1}}, 0ms, false},
        {"max age 0: always new", 1, {{"monitorId", 1}, {"maxAgeMs", 0}}, 0ms, false},
        {"another monitor", 1, {{"monitorId", 2}, {"maxAgeMs", 1500}}, 0ms, false},
        {"both absent: the main display", std::nullopt, {{"maxAgeMs", 1500}}, 100ms, true},
        {"watching the main display, asked for 1", std::nullopt, {{"monitorId", 1}, {"maxAgeMs", 1500}}, 0ms, false},
    };
    screens().set_screens({quadrant_screen(1, 640, 480, true, "a"), quadrant_screen(2, 320, 240, false, "b")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Placed anew for each case, which resets the frame's age and monitor whatever the case
        // before left behind.
        place_watch_frame(c.watched, c.age);
        const auto grabs = screens().grabs();
        const auto answer = run("capture_chat_frame", c.request);
        ASSERT_EQ(answer.err, "");
        EXPECT_EQ(answer.ok.begin().key(), "id");
        EXPECT_EQ(answer.ok["id"] == "f1", c.reused);
        // The number of grabs shows whether a picture was really taken, independently of the id in
        // the answer.
        EXPECT_EQ(screens().grabs(), grabs + (c.reused ? 0 : 1));
        // Either way it is the manual frame, and the watch goes on as it was.
        const nlohmann::ordered_json s = status();
        EXPECT_EQ(s["manualFrame"], answer.ok);
        EXPECT_TRUE(s["active"].get<bool>());
        // A newly taken chat frame does not join the watch's frames, which still hold the one
        // placed above.
        EXPECT_EQ(s["frames"][0]["id"], "f1");
        // The image can be fetched by its id in both cases, so the lookup covers the manual frame
        // as well as the watch's own.
        EXPECT_EQ(run("screen_watch_image", {{"id", answer.ok["id"]}}).err, "");
        if (c.reused) {
            EXPECT_EQ(answer.ok["capturedAt"], 1234);
        }
    }
}

TEST_F(ScreenFixture, AChatFrameIsCancelledByAHiddenWindowOrAResetAtEachPoint) {
    // Hidden at the start.
    on_main([this] { platform.windows().hide("input"); });
    EXPECT_EQ(run("capture_chat_frame").err, "Screen capture cancelled");
    on_main([this] { platform.windows().show("input"); });

    // A stop while the command waits for the capture lock.
    ASSERT_TRUE(state.capture_lock->try_lock());
    // Returns while the command is still waiting, which run() could not do.
    auto waiting = start("capture_chat_frame");
    // Makes sure that the command has passed its first window check and is queued for the lock.
    // Stopping earlier would test a different point.
    ASSERT_TRUE(eventually([&] { return state.capture_lock->waiting() == 1; }));
    // The window stays visible here, so the cancellation has to come from the reset alone, noticed
    // once the lock is obtained.
    run("stop_screen_watch");
    state.capture_lock->unlock();
    EXPECT_EQ(settle(std::move(waiting)).err, "Screen capture cancelled");

    // The window hidden while the capture runs: the picture is thrown away.
    std::promise<void> in_grab, release;
    auto released = release.get_future().share();
    std::atomic<bool> once{false};
    screens().set_grab_hook([&](const platform::ScreenMonitor&) {
        // Only the first grab is held up; setting the promise a second time would throw.
        if (once.exchange(true)) return;
        in_grab.set_value();
        released.wait();
    });
    auto capturing = start("capture_chat_frame");
    // Once this returns the grab is certainly running, so the hide falls in the middle of it. The
    // grab is let go only after the window is hidden.
    in_grab.get_future().wait();
    on_main([this] { platform.windows().hide("input"); });
    release.set_value();
    EXPECT_EQ(settle(std::move(capturing)).err, "Screen capture cancelled");
    EXPECT_EQ(status()["manualFrame"], nullptr);
    // The hook refers to local variables of this test, so it must be gone before they are.
    screens().set_grab_hook({});

    // A failed capture answers its own text.
    on_main([this] { platform.windows().show("input"); });
    screens().fail_next_grab("BadDrawable");
    EXPECT_EQ(run("capture_chat_frame").err, "BadDrawable");
}

TEST_F(ScreenFixture, ChatFramesQueueBehindEachOtherAndTheManualFrameWatcherTracksTheWindow) {
    // Two at once: the second waits for the first's capture lock.
    std::atomic<int> inside{0}, most{0};
    screens().set_grab_hook([&](const platform::ScreenMonitor&) {
        // Keeps the highest number of grabs seen running at the same time; a value of 1 proves
        // that they did not overlap.
        most = std::max(most.load(), ++inside);
        // Stretches each grab, so that two running side by side would be caught.
        std::this_thread::sleep_for(100ms);
        --inside;
    });
    auto a = start("capture_chat_frame");
    auto b = start("capture_chat_frame");
    const auto first = settle(std::move(a)), second = settle(std::move(b));
    ASSERT_EQ(first.err, "");
    ASSERT_EQ(second.err, "");
    EXPECT_EQ(most.load(), 1);
    screens().set_grab_hook({});

    // No watch runs: the manual frame stays until 30 s, then goes.
    const nlohmann::ordered_json manual = status()["manualFrame"];
    // Either command may have got the lock first, and the manual frame belongs to whichever
    // finished last.
    EXPECT_TRUE(manual == first.ok || manual == second.ok);
    EXPECT_FALSE(status()["active"].get<bool>());
    advance(30s);
    // Looks into the state itself, because the status command leaves out an aged frame on its own
    // and would hide whether the watcher had removed it.
    ASSERT_TRUE(eventually([&] { return state.watch.with([](ScreenWatch& w) { return !w.manual_frame; }); }));

    // The watcher notices a hidden window and resets the watch.
    const auto answer = run("capture_chat_frame");
    ASSERT_EQ(answer.err, "");
    // Read after the capture and before the hide, so the rise by one can come only from the
    // watcher's reset.
    const auto epoch = state.watch.with([](ScreenWatch& w) { return w.epoch; });
    on_main([this] { platform.windows().hide("input"); });
    ASSERT_TRUE(eventually([&] { return state.watch.with([](ScreenWatch& w) { return w.epoch; }) == epoch + 1; }));
    EXPECT_EQ(status()["manualFrame"], nullptr);
}

}  // namespace
}  // namespace vorn::capture
