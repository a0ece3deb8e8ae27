#pragma once

#include "support/stoppable_task.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vorn {
class App;
class CommandTable;
}
namespace vorn::support {
class Runtime;
}

namespace vorn::realtime {

// How long a stop waits for a session's task after signalling it.
inline constexpr std::chrono::seconds k_reading_follow_stop_limit{4};

inline constexpr const char* k_reading_follow_unavailable = "reading_follow_unavailable";

// The one-shot signal that tells a reading-follow task to finish.
using StopSignal = support::StopSignal;

// An active reading-follow session: its follow id, its stop signal and its
// task on the shared runtime. No command starts one in this system (the
// feature is not available); the slot, the stop and the exit step are what
// the rest relies on.
class ReadingFollowSession {
public:
    using Task = std::function<boost::asio::awaitable<void>(StopSignal stop)>;

    // Starts `task` on the runtime at once.
    static std::shared_ptr<ReadingFollowSession> start(support::Runtime& runtime, std::string follow_id, Task task);

    const std::string& follow_id() const { return m_follow_id; }

private:
    friend boost::asio::awaitable<void> stop_reading_follow_session(std::shared_ptr<ReadingFollowSession>,
                                                                    std::chrono::milliseconds);
    ReadingFollowSession() = default;

    std::string m_follow_id;
    std::shared_ptr<support::StoppableTask> m_task;
};

// Signals the session's task and waits at most `limit` for it to end; a task
// still running then is cancelled and its end awaited. Never fails: the
// task's result is dropped.
boost::asio::awaitable<void> stop_reading_follow_session(
    std::shared_ptr<ReadingFollowSession> session,
    std::chrono::milliseconds limit = k_reading_follow_stop_limit);

// The exit step: takes whatever session the slot holds and blocks until its
// stop has finished. A broken slot lock is skipped.
void stop_reading_follow_at_exit(App& app, std::chrono::milliseconds limit = k_reading_follow_stop_limit);

// reading_follow_available (always false), start_reading_follow (always
// "reading_follow_unavailable" once its arguments are read) and
// stop_reading_follow.
void register_reading_follow_commands(CommandTable& table);

}  // namespace vorn::realtime
