#include "support/runtime.hpp"

#include "platform/headless/headless_platform.hpp"
#include "platform/main_thread_calls.hpp"
#include "support/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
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
