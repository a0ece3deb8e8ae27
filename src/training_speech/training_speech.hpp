#pragma once

#include "support/guarded.hpp"
#include "support/stoppable_task.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorn {
class App;
class CommandTable;
struct CommandSpec;
}
namespace vorn::support {
class Runtime;
}

namespace vorn::training_speech {

// Every command of this feature: its name, kind, arguments, states and result.
const std::vector<CommandSpec>& command_list();

// How long a stop waits for a session's task after signalling it.
inline constexpr std::chrono::seconds k_stop_limit{5};

inline constexpr const char* k_unavailable = "training_speech_unavailable";
inline constexpr const char* k_not_active = "training_speech_not_active";
inline constexpr const char* k_interrupted = "training_speech_interrupted";

// What a session's task ends with: its text, or an error text of its own.
struct SpeechOutcome {
    bool ok = false;
    std::string text;
};

using Heartbeat = support::Guarded<std::chrono::steady_clock::time_point>;

// The one-shot signal that tells a session's task to finish.
using StopSignal = support::StopSignal;

// An active session: its id, its heartbeat shared with its task, the stop
// signal and the task itself on the shared runtime.
class TrainingSpeechSession {
public:
    using Task = std::function<boost::asio::awaitable<SpeechOutcome>(StopSignal stop, std::shared_ptr<Heartbeat>)>;

    // Starts `task` on the runtime at once.
    static std::shared_ptr<TrainingSpeechSession> start(support::Runtime& runtime, std::string speech_id, Task task);

    const std::string& speech_id() const { return m_speech_id; }
    Heartbeat& heartbeat() { return *m_heartbeat; }

private:
    friend boost::asio::awaitable<std::string> stop_training_speech_session(std::shared_ptr<TrainingSpeechSession>,
                                                                            std::chrono::milliseconds);
    TrainingSpeechSession() = default;

    std::string m_speech_id;
    std::shared_ptr<Heartbeat> m_heartbeat;
    // Written by the task as it ends, read once the stop has seen that end.
    std::shared_ptr<SpeechOutcome> m_outcome;
    std::shared_ptr<support::StoppableTask> m_task;
};

// Sends the stop signal and waits at most `limit` for the task. Returns its
// text, or throws CommandError with its own error text, or with
// "training_speech_interrupted" when it failed or did not end in time; in that
// case a task still running is cancelled and its end awaited first.
boost::asio::awaitable<std::string> stop_training_speech_session(std::shared_ptr<TrainingSpeechSession> session,
                                                                 std::chrono::milliseconds limit = k_stop_limit);

// The exit step: takes the slot's session, if any, and blocks until its stop
// has finished; the outcome is not used. A broken slot lock is skipped.
void stop_training_speech_at_exit(App& app, std::chrono::milliseconds limit = k_stop_limit);

// training_speech_available, start_training_speech, training_speech_heartbeat
// and stop_training_speech. No speech engine exists here: every start answers
// "training_speech_unavailable".
void register_commands(CommandTable& table);

}  // namespace vorn::training_speech
