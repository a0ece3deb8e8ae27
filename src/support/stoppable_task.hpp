#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace vorn::support {

class Runtime;
class StoppableTask;

// The one-shot signal that tells a task to finish.
class StopSignal {
public:
    // Returns once the signal is sent (at once when it already was).
    boost::asio::awaitable<void> wait();
    bool sent() const;

    struct Impl;

private:
    friend class StoppableTask;
    StopSignal() = default;  // made by a task's start only
    std::shared_ptr<Impl> m_impl;
};

// A coroutine on the runtime that is asked to stop, given a while to do so,
// and cancelled when it has not.
class StoppableTask {
public:
    using Body = std::function<boost::asio::awaitable<void>(StopSignal stop)>;

    // How the stop went.
    struct Ending {
        bool in_time = false;                // ended of itself before the limit
        std::exception_ptr failure = nullptr;  // what it threw, if it ended in time
    };

    // Starts `body` at once, on a strand of its own.
    static std::shared_ptr<StoppableTask> start(Runtime& runtime, Body body);

    // Signals the task and waits at most `limit` for it to end; a task still
    // running then is cancelled and its end awaited (so nothing it uses is
    // gone while it runs). Never fails. A second stop of the same task is not
    // supported.
    static boost::asio::awaitable<Ending> stop(std::shared_ptr<StoppableTask> task, std::chrono::milliseconds limit);

    struct Running;

private:
    StoppableTask() = default;
    StopSignal m_stop;
    std::shared_ptr<Running> m_running;
};

}  // namespace vorn::support
