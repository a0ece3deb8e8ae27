#include "support/runtime.hpp"

#include "platform/headless/headless_platform.hpp"
#include "platform/main_thread_calls.hpp"
#include "support/async_mutex.hpp"
#include "support/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace vorn::support {
namespace {

using namespace std::chrono_literals;

template <class T>
T run(Runtime& runtime, boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(runtime.io(), std::move(task), boost::asio::use_future).get();
}

// A thread that is still logging while the process exits, its statics being
// torn down (a capture thread ending as the app quits), still finds its logger
// and its sinks whole. The sanitizers end the child with a failure otherwise.
TEST(LoggingAtExit, AThreadStillLoggingAsTheProcessExitsFindsItsLogger) {
    EXPECT_EXIT(
        {
            init_logging({{}, spdlog::level::debug, true});
            logger("vorn::late")->debug("before the end");
            std::thread([] {
                for (;;) logger("vorn::late")->trace("still ending");
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Runtime, BlockingWorkAnswersTheTaskOrThrowsIntoIt) {
    Runtime runtime(2, 2);
    auto task = [&]() -> boost::asio::awaitable<std::string> {
        // A callable that owns memory, named before it is awaited.
        auto work = [text = std::string(64, 'x')] { return text + "!"; };
        auto value = co_await runtime.run_blocking(std::move(work));
        auto failing = [] () -> int { throw std::runtime_error("keychain locked"); };
        try {
            co_await runtime.run_blocking(std::move(failing));
        } catch (const std::runtime_error& e) {
            value += e.what();
        }
        co_return value;
    };
    EXPECT_EQ(run(runtime, task()), std::string(64, 'x') + "!keychain locked");
}

// Tasks that still wait when the runtime shuts down are gone once shutdown
// returns: their locks are released while what they lock still exists (the
// app's states go right after). A task that waits for a lock, one that waits
// on a timer, one whose blocking job never started, and a pending command
// whose wait shutdown ends are all covered; the sanitizers catch the rest.
TEST(Runtime, ShutdownEndsEveryWaitingTaskBeforeItReturns) {
    auto runtime = std::make_unique<Runtime>(2, 1);
    auto lock = std::make_unique<AsyncMutex>();
    std::atomic<int> ended{0};
    struct Ends {
        std::atomic<int>& count;
        ~Ends() { ++count; }
    };
    auto holder = [&]() -> boost::asio::awaitable<void> {
        co_await lock->lock();
        AsyncLockGuard held(*lock);
        Ends end{ended};
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1h);
        co_await timer.async_wait(boost::asio::use_awaitable);
    };
    auto waiter = [&]() -> boost::asio::awaitable<void> {
        Ends end{ended};
        co_await lock->lock();
        AsyncLockGuard held(*lock);
    };
    auto blocked = [&]() -> boost::asio::awaitable<void> {
        Ends end{ended};
        auto stuck = [] { std::this_thread::sleep_for(300ms); };
        co_await runtime->run_blocking(std::move(stuck));
    };
    auto command = [&](Runtime::Pending pending) -> boost::asio::awaitable<void> {
        Ends end{ended};
        auto stop = std::make_shared<std::atomic<bool>>(false);
        const auto registered = runtime->on_shutdown([stop] { *stop = true; });
        auto until_stopped = [stop] {
            while (!*stop) std::this_thread::sleep_for(5ms);
        };
        co_await runtime->run_dedicated(std::move(until_stopped));
        ++ended;  // resumed: the shutdown let it finish
    };
    runtime->spawn(holder());
    std::this_thread::sleep_for(50ms);
    runtime->spawn(waiter());
    runtime->spawn(blocked());
    runtime->spawn(blocked());  // queued behind the first on the one blocking thread
    runtime->spawn(command(runtime->pending()));
    std::this_thread::sleep_for(50ms);

    runtime->shutdown();
    EXPECT_EQ(ended.load(), 6);
    lock.reset();
    runtime.reset();
}

TEST(MainThreadCalls, TheThreeFormsReachTheMainThread) {
    platform::headless::HeadlessMainThread main_thread;  // this thread
    Runtime runtime(2, 2);

    // Awaited: the task waits, the main thread answers.
    auto awaited = boost::asio::co_spawn(
        runtime.io(),
        [&]() -> boost::asio::awaitable<bool> {
            auto ask = [&main_thread, tag = std::string("main")] { return main_thread.is_current() && tag == "main"; };
            co_return co_await platform::call_on_main_thread(main_thread, std::move(ask));
        },
        boost::asio::use_future);
    while (awaited.wait_for(10ms) != std::future_status::ready) main_thread.run_pending();
    EXPECT_TRUE(awaited.get());

    // Bounded: on the main thread the work runs at once; elsewhere an unanswered wait gives nothing.
    EXPECT_EQ(platform::call_on_main_thread_within(main_thread, 10ms, [] { return 7; }), 7);
    std::optional<int> from_worker = 1;
    std::thread([&] { from_worker = platform::call_on_main_thread_within(main_thread, 50ms, [] { return 8; }); }).join();
    EXPECT_EQ(from_worker, std::nullopt);
    main_thread.run_pending();  // the dropped answer runs later without harm
}

}  // namespace
}  // namespace vorn::support
