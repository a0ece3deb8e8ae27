/*
 * Calls on_second_launch, on_reopen and on_exit directly on a headless desktop, without running
 * its event loop. The window tests start from hidden windows and read which one ended up visible
 * and focused. The exit tests register the states, put a live session into its state, call on_exit
 * and then check that the session was told to stop or cancelled and that its state was left empty.
 */
#include "app/run_events.hpp"

#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "realtime/answers/reading_follow.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/session_record/writer_channel.hpp"
#include "realtime/answers/reading_follow_state.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "training_speech/training_speech.hpp"
#include "training_speech/training_speech_state.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

namespace vorn::app {
namespace {

// An app whose given windows exist, hidden.
struct Desktop {
    // events and app are built from members declared above them, so this order must hold.
    // Destruction runs in reverse: the app goes first and the platform last.
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{}};

    explicit Desktop(const std::vector<std::string>& open) {
        for (const auto& label : open) {
            auto o = platform::window_options(label);
            // Starting hidden means that a window found visible later was shown by the handler
            // under test.
            o.visible = false;
            platform.windows().create(o);
        }
    }
};

TEST(SecondLaunch, ShowsAndFocusesMainUnlessASystemWindowIsOpen) {
    struct Case {
        std::vector<std::string> open;
        bool main_brought_forward;
    };
    // "listen" beside main does not hold main back, while "permissions", "auth" and "update" do.
    // In the last row main does not exist, so the lookup below is empty and forward is false.
    const Case cases[] = {
        {{platform::k_main_window}, true},
        {{platform::k_main_window, "listen"}, true},
        {{platform::k_main_window, "permissions"}, false},
        {{platform::k_main_window, "auth"}, false},
        {{platform::k_main_window, "update"}, false},
        {{"listen"}, false},
    };
    for (const auto& c : cases) {
        Desktop desktop(c.open);
        auto& platform = desktop.platform;
        auto& app = desktop.app;
        on_second_launch(app, {"vorn"}, "/");
        auto main = platform.windows().window(platform::k_main_window);
        const bool forward = main && main->visible && main->focused;
        EXPECT_EQ(forward, c.main_brought_forward) << c.open.back();
        // forward is also false for a main that was shown but not focused, so its visibility is
        // checked separately.
        if (!c.main_brought_forward && main) {
            EXPECT_FALSE(main->visible);
        }
    }
}

TEST(Reopen, BringsTheFirstSystemWindowOrMainForward) {
    struct Case {
        std::vector<std::string> open;
        std::string forward;  // empty: nothing
    };
    // In the second row "auth" wins although "permissions" was created before it, so the choice
    // does not follow creation order. The last row has neither a system window nor main.
    const Case cases[] = {
        {{platform::k_main_window, "update"}, "update"},
        {{platform::k_main_window, "permissions", "auth"}, "auth"},
        {{platform::k_main_window}, platform::k_main_window},
        {{"listen"}, ""},
    };
    for (const auto& c : cases) {
        Desktop desktop(c.open);
        auto& platform = desktop.platform;
        auto& app = desktop.app;
        on_reopen(app);
        for (const auto& label : c.open) {
            const auto w = platform.windows().window(label);
            // An empty forward equals no label, so in the last row "listen" must not be brought
            // forward either.
            EXPECT_EQ(w->visible && w->focused, label == c.forward) << label;
        }
    }
}

TEST(Exit, StopsALiveListeningSessionWhileTheRuntimeStillRuns) {
    Desktop desktop({});
    auto& app = desktop.app;
    app.manage<realtime::ReadingFollowState>();
    app.manage<training_speech::TrainingSpeechState>();
    app.manage<realtime::RealtimeState>();
    on_exit(app);  // idle: nothing to stop

    // The test keeps its own handle on the channel, because on_exit clears the record's writer and
    // the queued message must still be readable afterwards.
    auto channel = std::make_shared<realtime::WriterChannel>();
    // Only the flag and the writer are set, with no connection behind them; that is enough for
    // on_exit to treat the session as live.
    app.state<realtime::RealtimeState>().session.with([&](realtime::RealtimeSession& s) {
        s.active = true;
        s.writer = realtime::WriterSender(channel);
    });
    on_exit(app);
    EXPECT_TRUE(app.state<realtime::RealtimeState>().session.with(
        [](realtime::RealtimeSession& s) { return !s.active && !s.writer; }))
        << "the record is idle before the runtime's teardown";
    auto close = channel->try_pop();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->kind, support::websocket::Kind::close) << "the provider was told, as a stop tells it";
}

TEST(Exit, StopsTheActiveTrainingSpeechSessionAndLeavesTheSlotEmpty) {
    Desktop desktop({});
    auto& app = desktop.app;
    // RealtimeState is left out here and in the next test, so on_exit must also work in an app
    // that never registered it.
    app.manage<realtime::ReadingFollowState>();
    app.manage<training_speech::TrainingSpeechState>();
    on_exit(app);  // nothing active: nothing to wait for

    // Atomic because the session body writes it on the runtime while the test's thread reads it.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto session = training_speech::TrainingSpeechSession::start(
        desktop.runtime, "s1",
        [stopped](training_speech::StopSignal stop,
                  std::shared_ptr<training_speech::Heartbeat>) -> boost::asio::awaitable<training_speech::SpeechOutcome> {
            // The body finishes only after its stop signal, so finding the flag set right after
            // on_exit shows that on_exit both sent the signal and waited for the body.
            co_await stop.wait();
            stopped->store(true);
            co_return training_speech::SpeechOutcome{true, "bye"};
        });
    app.state<training_speech::TrainingSpeechState>().slot.with([&](auto& slot) { slot = session; });
    session.reset();
    on_exit(app);
    EXPECT_TRUE(stopped->load());
    EXPECT_TRUE(app.state<training_speech::TrainingSpeechState>().slot.with([](auto& slot) { return !slot; }));
}

TEST(Exit, CancelsAReadingFollowSessionThatIgnoresItsStopAfterFourSeconds) {
    Desktop desktop({});
    auto& app = desktop.app;
    app.manage<realtime::ReadingFollowState>();
    app.manage<training_speech::TrainingSpeechState>();

    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Records the end from a destructor, because a cancelled wait throws out of the coroutine and
    // a statement placed after it would not run.
    struct Ended {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Ended() { flag->store(true); }
    };
    auto session = realtime::ReadingFollowSession::start(
        desktop.runtime, "some-follow", [ended](realtime::StopSignal) -> boost::asio::awaitable<void> {
            Ended guard{ended};
            // The body ignores its StopSignal and waits an hour, so within the test only
            // cancellation can end it.
            boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
            co_await forever.async_wait(boost::asio::use_awaitable);
        });
    app.state<realtime::ReadingFollowState>().slot.with([&](auto& slot) { slot = session; });
    session.reset();

    const auto start = std::chrono::steady_clock::now();
    on_exit(app);
    // Only a lower bound: the session must get its full time to stop by itself before it is
    // cancelled.
    EXPECT_GE(std::chrono::steady_clock::now() - start, realtime::k_reading_follow_stop_limit);
    EXPECT_TRUE(ended->load());  // cancelled, and its end awaited
    EXPECT_TRUE(app.state<realtime::ReadingFollowState>().slot.with([](auto& slot) { return !slot; }));
}

}  // namespace
}  // namespace vorn::app
