/*
 * Checks the reading-follow commands and the ways a follow session is brought to an end. The start
 * command refuses even valid arguments here, so the tests start sessions themselves and put them
 * in the slot that the stop command and the exit work on. Their tasks obey the stop, fail after it
 * or ignore it, and a shared flag records when a task's coroutine frame is gone. Every stop tested
 * here has to wait for that moment before it returns.
 */
#include "realtime/answers/reading_follow.hpp"

#include "app/command_specs.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/answers/reading_follow_state.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>

namespace vorn::realtime {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Set when the task's frame goes away, however it ended.
struct Ended {
    // Shared with the test so that the flag outlives the coroutine frame, and atomic because the
    // task runs on the runtime's threads while the test reads it.
    std::shared_ptr<std::atomic<bool>> flag;
    ~Ended() { flag->store(true); }
};

struct Tasks {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

    // Ends once it is told to.
    ReadingFollowSession::Task obeying() {
        // A lambda coroutine keeps its captures in the lambda object, not in its frame. The guard
        // therefore takes its own copy of the pointer, and the lambda itself must still be alive
        // when the body first runs.
        return [ended = ended](StopSignal stop) -> asio::awaitable<void> {
            Ended guard{ended};
            co_await stop.wait();
        };
    }
    // Fails once it is told to stop.
    ReadingFollowSession::Task failing() {
        return [ended = ended](StopSignal stop) -> asio::awaitable<void> {
            Ended guard{ended};
            co_await stop.wait();
            // The guard is already in place, so the flag is set while the exception unwinds the
            // frame.
            throw std::logic_error("broken follower");
        };
    }
    // Never looks at the stop signal.
    ReadingFollowSession::Task ignoring_the_stop() {
        return [ended = ended](StopSignal) -> asio::awaitable<void> {
            Ended guard{ended};
            // The hour is far longer than any limit used in these tests, so the wait can only end
            // in time by being cancelled. Cancellation makes the wait throw, which unwinds the
            // frame and sets the flag.
            asio::steady_timer forever(co_await asio::this_coro::executor, 1h);
            co_await forever.async_wait(asio::use_awaitable);
        };
    }
};

struct ReadingFollowFixture : ::testing::Test {
    // The order of these members matters: events takes the platform, and app takes platform,
    // events and runtime, so each must be built before its users and destroyed after them.
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    Tasks tasks;

    ReadingFollowFixture() {
        app.manage<ReadingFollowState>();
        app.manage<RealtimeState>();
        register_reading_follow_commands(table);
    }
    // The destructor body runs before any member is destroyed, so the runtime is shut down while
    // app, events and platform still exist.
    ~ReadingFollowFixture() override { runtime.shutdown(); }

    // Stands in for a successful start. The slot and the caller share ownership of the session, so
    // it stays alive while either holds it.
    std::shared_ptr<ReadingFollowSession> activate(const std::string& id, ReadingFollowSession::Task task) {
        auto session = ReadingFollowSession::start(runtime, id, std::move(task));
        app.state<ReadingFollowState>().slot.with([&](auto& slot) { slot = session; });
        return session;
    }
    bool slot_empty() {
        return app.state<ReadingFollowState>().slot.with([](auto& slot) { return slot == nullptr; });
    }

    // The answer as JSON text, or the error text.
    std::string call(const std::string& name, const Json& args) {
        const auto* entry = table.find(name);
        try {
            // Decoding sits inside the try so that a missing key or a wrong type comes back as
            // text, just like an error from the command itself.
            CommandCall c{app, "listen", decode_args(*entry->spec, args, false)};
            // Runs the coroutine on the runtime and blocks the test thread until it ends; get()
            // rethrows its exception here, where the catch below turns it into text.
            if (entry->async) return asio::co_spawn(runtime.io(), entry->async(c), asio::use_future).get().dump();
            return entry->sync(c).dump();
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

Json follow_args(Json mode) {
    Json args = {{"followId", "f-1"}, {"requestId", "r-1"}, {"cues", {"first cue", "second cue"}}, {"language", "en"}};
    // A discarded value means that the key is left out, while a null is passed on as an explicit
    // null. This lets one helper build both cases.
    if (!mode.is_discarded()) args["mode"] = std::move(mode);
    return args;
}

TEST_F(ReadingFollowFixture, NothingIsEverAvailableOrStarted) {
    // An unknown language and an empty string are answered with false too, not with an error;
    // errors are left to the missing key and the wrong type below.
    for (const char* language : {"en", "fr", "xx", ""}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(call("reading_follow_available", {{"language", language}}), "false");
    }
    EXPECT_EQ(call("reading_follow_available", Json::object()),
              "command reading_follow_available missing required key language");
    EXPECT_EQ(call("reading_follow_available", {{"language", 3}}),
              "invalid args `language` for command `reading_follow_available`: invalid type: integer `3`, expected a string");
}

TEST_F(ReadingFollowFixture, TheStartReadsItsArgumentsThenRefuses) {
    struct Case {
        const char* what;
        Json args;
        std::string expected;
    };
    Json no_cues = follow_args("cues");
    no_cues.erase("cues");
    Json bad_cue = follow_args("words");
    bad_cue["cues"] = {"fine", 7};
    // Arguments that decode, including an absent or null mode, reach the refusal. Bad ones get
    // their own message instead, which shows that decoding comes first. Mode names are matched by
    // exact case.
    const Case cases[] = {
        {"cues mode", follow_args("cues"), k_reading_follow_unavailable},
        {"words mode", follow_args("words"), k_reading_follow_unavailable},
        {"no mode", follow_args(Json(Json::value_t::discarded)), k_reading_follow_unavailable},
        {"a null mode", follow_args(nullptr), k_reading_follow_unavailable},
        {"another mode", follow_args("letters"),
         "invalid args `mode` for command `start_reading_follow`: unknown variant `letters`, expected `cues` or `words`"},
        {"a mode in capitals", follow_args("Cues"),
         "invalid args `mode` for command `start_reading_follow`: unknown variant `Cues`, expected `cues` or `words`"},
        {"no cues", no_cues, "command start_reading_follow missing required key cues"},
        {"a cue that is no text", bad_cue,
         "invalid args `cues` for command `start_reading_follow`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call("start_reading_follow", c.args), c.expected);
        // Neither a refusal nor a decoding error may leave a session behind in the slot.
        EXPECT_TRUE(slot_empty());
    }
}

TEST_F(ReadingFollowFixture, TheStopTakesOnlyTheSessionOfItsFollowId) {
    EXPECT_EQ(call("stop_reading_follow", {{"followId", "anything"}}), "null");  // an empty slot

    auto session = activate("f-1", tasks.obeying());
    // Follow ids are compared by exact case. A stop for another id leaves the slot and the task
    // alone and still answers null, so the caller is not told that nothing matched.
    EXPECT_EQ(call("stop_reading_follow", {{"followId", "F-1"}}), "null");
    EXPECT_FALSE(slot_empty());
    EXPECT_FALSE(tasks.ended->load());
    EXPECT_EQ(call("stop_reading_follow", {{"followId", "f-1"}}), "null");
    EXPECT_TRUE(slot_empty());
    // The flag is read right after the command returns, so the command has to wait for the task
    // and not just signal it.
    EXPECT_TRUE(tasks.ended->load());

    app.state<ReadingFollowState>().slot.poison();
    // A poisoned slot gives the same text as a refused start, not the lock's own message.
    EXPECT_EQ(call("stop_reading_follow", {{"followId", "f-1"}}), k_reading_follow_unavailable);
    stop_reading_follow_at_exit(app, 100ms);  // the exit skips a broken slot
}

TEST_F(ReadingFollowFixture, TheStopEndsEveryTaskWithinItsLimit) {
    struct Case {
        const char* what;
        ReadingFollowSession::Task task;
        bool waits_for_the_limit;
    };
    // One set per case, because the tasks made by one Tasks object share a single flag.
    Tasks a, b, c;
    const Case cases[] = {
        {"obeys", a.obeying(), false},
        {"fails", b.failing(), false},
        {"ignores the stop and is cancelled", c.ignoring_the_stop(), true},
    };
    const std::shared_ptr<std::atomic<bool>> ended[] = {a.ended, b.ended, c.ended};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto session = ReadingFollowSession::start(runtime, "f", cases[i].task);
        const auto start = std::chrono::steady_clock::now();
        // get() would rethrow an exception that escaped the stop, so the failing task's
        // logic_error must be absorbed on the way.
        asio::co_spawn(runtime.io(), stop_reading_follow_session(std::move(session), 300ms), asio::use_future).get();
        if (cases[i].waits_for_the_limit) {
            // Just the lower bound is checked: a task that ignores the signal gets the full 300 ms
            // before it is cancelled. An upper bound would depend on the load of the machine.
            EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
        }
        // The stop returns only once the task is over, cancelled or not.
        EXPECT_TRUE(ended[i]->load());
    }
}

TEST_F(ReadingFollowFixture, TheExitTakesWhateverTheSlotHolds) {
    stop_reading_follow_at_exit(app);  // nothing active: at once

    // Unlike the stop command, the exit is given no follow id, so whichever session is in the slot
    // is taken out and ended.
    activate("any-id", tasks.obeying());
    stop_reading_follow_at_exit(app);
    EXPECT_TRUE(slot_empty());
    EXPECT_TRUE(tasks.ended->load());
}

}  // namespace
}  // namespace vorn::realtime
