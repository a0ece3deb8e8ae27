/*
 * Runs the speech commands and the session stop on a headless platform, with small coroutines in
 * place of a speech engine. A test usually starts its session through activate, which puts it in
 * the app's shared slot; the commands and the exit find it there, while stop_now works on a
 * session directly. Each coroutine raises a flag when its frame is destroyed, so a test can tell a
 * stop that waited for the task from one that merely returned.
 */
#include "app/command_specs.hpp"
#include "training_speech/training_speech.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "core/command_error.hpp"
#include "support/runtime.hpp"
#include "training_speech/training_speech_state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>

namespace vorn::training_speech {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Set when the task's frame goes away, however it ended.
struct Ended {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Ended() { flag->store(true); }
};

// One flag serves all tasks made from the same object and is never lowered, so a task whose end is
// to be seen needs a Tasks of its own.
struct Tasks {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

    // Waits for the stop, then ends with `outcome`.
    TrainingSpeechSession::Task ending_with(SpeechOutcome outcome) {
        // The coroutine reads `outcome` after it has been suspended, and a lambda's captures live
        // in the lambda, not in the coroutine's frame. The Task object must therefore outlive the
        // run.
        return [ended = ended, outcome](StopSignal stop, std::shared_ptr<Heartbeat>) -> asio::awaitable<SpeechOutcome> {
            Ended guard{ended};
            co_await stop.wait();
            co_return outcome;
        };
    }
    // Waits for the stop, then fails.
    TrainingSpeechSession::Task failing() {
        return [ended = ended](StopSignal stop, std::shared_ptr<Heartbeat>) -> asio::awaitable<SpeechOutcome> {
            Ended guard{ended};
            co_await stop.wait();
            throw std::logic_error("broken engine");
        };
    }
    // Never looks at the stop signal.
    TrainingSpeechSession::Task ignoring_the_stop() {
        return [ended = ended](StopSignal, std::shared_ptr<Heartbeat>) -> asio::awaitable<SpeechOutcome> {
            Ended guard{ended};
            // An hour outlasts the tests, so this wait ends by cancellation, which leaves the
            // coroutine before the result below is given.
            asio::steady_timer forever(co_await asio::this_coro::executor, 1h);
            co_await forever.async_wait(asio::use_awaitable);
            co_return SpeechOutcome{true, "late"};
        };
    }
};

struct TrainingSpeechFixture : ::testing::Test {
    // The order counts: events uses the platform, and app uses the three members before it, so
    // they must be constructed first and destroyed last.
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    Tasks tasks;

    TrainingSpeechFixture() {
        app.manage<TrainingSpeechState>();
        register_commands(table);
    }
    // The body of a destructor runs before its members go, so the runtime is shut down while the
    // app and its state still exist.
    ~TrainingSpeechFixture() override { runtime.shutdown(); }

    // Puts a session in place without start_training_speech, which answers k_unavailable here.
    // What the slot held before is replaced, not stopped.
    std::shared_ptr<TrainingSpeechSession> activate(const std::string& id, TrainingSpeechSession::Task task) {
        auto session = TrainingSpeechSession::start(runtime, id, std::move(task));
        app.state<TrainingSpeechState>().slot.with([&](auto& slot) { slot = session; });
        return session;
    }
    bool slot_empty() {
        return app.state<TrainingSpeechState>().slot.with([](auto& slot) { return slot == nullptr; });
    }

    // The answer as JSON text, or the error text.
    std::string call(const std::string& name, const nlohmann::json& args) {
        // `name` must be in the table. The arguments are decoded inside the try, so a missing key
        // comes back as text, like an error of the command itself.
        const auto* entry = table.find(name);
        try {
            CommandCall c{app, "practice", decode_args(*entry->spec, args, false)};
            // get() blocks the test's thread until the coroutine ends, which keeps `c` alive for
            // it, and rethrows its exception here. dump() leaves a text in its JSON quotes.
            if (entry->async) return asio::co_spawn(runtime.io(), entry->async(c), asio::use_future).get().dump();
            return entry->sync(c).dump();
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // The prefix keeps an error apart from a text that the task returned.
    std::string stop_now(std::shared_ptr<TrainingSpeechSession> session, std::chrono::milliseconds limit) {
        try {
            return asio::co_spawn(runtime.io(), stop_training_speech_session(std::move(session), limit), asio::use_future)
                .get();
        } catch (const CommandError& e) {
            return std::string("error:") + e.what();
        }
    }
};

TEST_F(TrainingSpeechFixture, TheCommandsAnswerThatNoSpeechIsAvailable) {
    for (const char* language : {"en", "xx", ""}) EXPECT_EQ(call("training_speech_available", {{"language", language}}), "false");
    EXPECT_EQ(call("training_speech_available", nlohmann::json::object()),
              "command training_speech_available missing required key language");
    // A failed start must leave no session behind, or the two calls after it would find one.
    EXPECT_EQ(call("start_training_speech", {{"speechId", "s1"}, {"language", "en"}}), k_unavailable);
    EXPECT_TRUE(slot_empty());
    EXPECT_EQ(call("training_speech_heartbeat", {{"speechId", "s1"}}), k_not_active);
    EXPECT_EQ(call("stop_training_speech", {{"speechId", "s1"}}), k_not_active);
}

TEST_F(TrainingSpeechFixture, TheStopGivesTheTasksOwnOutcomeOrInterrupted) {
    struct Case {
        const char* what;
        TrainingSpeechSession::Task task;
        std::string expected;
    };
    Tasks a, b, c, d;
    // A task's own error code passes through the stop, but an exception's text does not: "broken
    // engine" becomes k_interrupted, the same as a cancellation.
    const Case cases[] = {
        {"ends with a text", a.ending_with({true, "spoken"}), "spoken"},
        {"ends with its own error", b.ending_with({false, "speech_engine_error"}), "error:speech_engine_error"},
        {"fails", c.failing(), std::string("error:") + k_interrupted},
        {"ignores the stop and is cancelled", d.ignoring_the_stop(), std::string("error:") + k_interrupted},
    };
    const std::shared_ptr<std::atomic<bool>> ended[] = {a.ended, b.ended, c.ended, d.ended};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto session = TrainingSpeechSession::start(runtime, "s", cases[i].task);
        // The first three end on the signal; the last uses up the 300 ms and is then cancelled.
        EXPECT_EQ(stop_now(session, 300ms), cases[i].expected);
        // The stop returns only once the task is over, cancelled or not.
        EXPECT_TRUE(ended[i]->load());
    }
}

TEST_F(TrainingSpeechFixture, AStopEmptiesTheSlotBeforeItWaits) {
    auto session = activate("s1", tasks.ending_with({true, "done"}));
    EXPECT_EQ(call("stop_training_speech", {{"speechId", "other"}}), k_not_active);
    EXPECT_FALSE(slot_empty());
    EXPECT_EQ(call("stop_training_speech", {{"speechId", "s1"}}), "\"done\"");
    EXPECT_TRUE(slot_empty());

    // A session that ignores the signal: a second stop meanwhile finds nothing.
    Tasks stubborn;
    activate("s2", stubborn.ignoring_the_stop());
    session.reset();
    const auto* entry = table.find("stop_training_speech");
    // `call` would block until the stop is over, and the checks below need it still waiting. The
    // call data stays in `first` for as long as the command runs.
    CommandCall first{app, "practice", decode_args(*entry->spec, {{"speechId", "s2"}}, false)};
    auto waiting = asio::co_spawn(runtime.io(), entry->async(first), asio::use_future);
    while (!slot_empty()) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(call("stop_training_speech", {{"speechId", "s2"}}), k_not_active);
    EXPECT_EQ(call("training_speech_heartbeat", {{"speechId", "s2"}}), k_not_active);
    try {
        waiting.get();  // after the full 5 s limit
        ADD_FAILURE() << "the stop succeeded";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), k_interrupted);
    }
    EXPECT_TRUE(stubborn.ended->load());
}

TEST_F(TrainingSpeechFixture, TheHeartbeatTakesBothLocksAndABrokenOneIsUnavailable) {
    auto session = activate("s1", tasks.ending_with({true, ""}));
    const auto before = session->heartbeat().with([](auto& t) { return t; });
    // Lets the clock move on, so that a refreshed time is strictly later.
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(call("training_speech_heartbeat", {{"speechId", "s1"}}), "null");
    EXPECT_GT(session->heartbeat().with([](auto& t) { return t; }), before);
    EXPECT_EQ(call("training_speech_heartbeat", {{"speechId", "S1"}}), k_not_active);

    // A poisoned lock gives k_unavailable, first with the session's heartbeat alone, then with the
    // slot, which the stop needs too.
    session->heartbeat().poison();
    EXPECT_EQ(call("training_speech_heartbeat", {{"speechId", "s1"}}), k_unavailable);
    app.state<TrainingSpeechState>().slot.poison();
    EXPECT_EQ(call("training_speech_heartbeat", {{"speechId", "s1"}}), k_unavailable);
    EXPECT_EQ(call("stop_training_speech", {{"speechId", "s1"}}), k_unavailable);
    // The exit skips a broken slot.
    stop_training_speech_at_exit(app, 100ms);
    // The slot can no longer give the session, so it is stopped through the test's own reference.
    // The empty text is the task's result; an error would have its prefix.
    EXPECT_EQ(stop_now(session, 1s), "");
}

TEST_F(TrainingSpeechFixture, TheExitTakesTheSessionAndWaitsForItsStop) {
    stop_training_speech_at_exit(app, 100ms);  // nothing active: at once

    activate("s1", tasks.ignoring_the_stop());
    const auto start = std::chrono::steady_clock::now();
    stop_training_speech_at_exit(app, 300ms);
    // The exit gives the task its whole limit before it cancels it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(slot_empty());
    EXPECT_TRUE(tasks.ended->load());

    Tasks quick;
    activate("s2", quick.ending_with({true, "bye"}));
    stop_training_speech_at_exit(app);
    EXPECT_TRUE(slot_empty());
    EXPECT_TRUE(quick.ended->load());
}

}  // namespace
}  // namespace vorn::training_speech
