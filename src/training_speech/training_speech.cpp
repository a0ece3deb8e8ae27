#include "training_speech/training_speech.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "core/command_error.hpp"
#include "support/guarded.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "training_speech/training_speech_state.hpp"

#include <boost/asio/use_future.hpp>

namespace vorn::training_speech {
namespace {

namespace asio = boost::asio;

auto log() { return support::logger("vorn::training_speech"); }

}  // namespace

// ---- the session's task ----

std::shared_ptr<TrainingSpeechSession> TrainingSpeechSession::start(support::Runtime& runtime, std::string speech_id,
                                                                    Task task) {
    std::shared_ptr<TrainingSpeechSession> session(new TrainingSpeechSession());
    session->m_speech_id = std::move(speech_id);
    session->m_heartbeat = std::make_shared<Heartbeat>(std::chrono::steady_clock::now());
    session->m_outcome = std::make_shared<SpeechOutcome>();
    session->m_task = support::StoppableTask::start(
        runtime, [task = std::move(task), heartbeat = session->m_heartbeat,
                  outcome = session->m_outcome](StopSignal stop) -> asio::awaitable<void> {
            // Named first: g++ 12 mishandles temporaries inside a co_await expression.
            asio::awaitable<SpeechOutcome> body = task(std::move(stop), heartbeat);
            *outcome = co_await std::move(body);
        });
    return session;
}

boost::asio::awaitable<std::string> stop_training_speech_session(std::shared_ptr<TrainingSpeechSession> session,
                                                                 std::chrono::milliseconds limit) {
    // Sends the stop signal and waits for the task's end, cancelling it when it is late.
    const support::StoppableTask::Ending ending = co_await support::StoppableTask::stop(session->m_task, limit);
    if (!ending.in_time) {
        log()->warn("training speech session did not stop within {} ms; it was cancelled", limit.count());
        throw CommandError(k_interrupted);
    }
    if (ending.failure) throw CommandError(k_interrupted);
    // In time: the task's own result, unchanged.
    if (!session->m_outcome->ok) throw CommandError(session->m_outcome->text);
    co_return session->m_outcome->text;
}

// ---- the commands ----

namespace {

enum class Found { active, not_active };

// Runs `fn` on the slot; a broken lock (the slot's or a session's) is
// "training_speech_unavailable".
template <class Fn>
auto with_slot(App& app, Fn&& fn) {
    try {
        return app.state<TrainingSpeechState>().slot.with(std::forward<Fn>(fn));
    } catch (const support::PoisonedLock&) {
        throw CommandError(k_unavailable);
    }
}

CommandValue heartbeat(CommandCall& call) {
    const std::string id = call.args.string("speechId");
    // The slot's lock, then the session's, released inner first.
    const Found found = with_slot(call.app, [&](std::shared_ptr<TrainingSpeechSession>& session) {
        if (!session || session->speech_id() != id) return Found::not_active;
        const auto now = std::chrono::steady_clock::now();
        session->heartbeat().with([&](auto& last) { last = now; });
        return Found::active;
    });
    if (found == Found::not_active) throw CommandError(k_not_active);
    return nullptr;
}

boost::asio::awaitable<CommandValue> stop(CommandCall& call) {
    const std::string id = call.args.string("speechId");
    // Out of the slot before the wait, so a second stop meanwhile finds nothing.
    auto session = with_slot(call.app, [&](std::shared_ptr<TrainingSpeechSession>& active) {
        std::shared_ptr<TrainingSpeechSession> taken;
        if (active && active->speech_id() == id) taken.swap(active);
        return taken;
    });
    if (!session) throw CommandError(k_not_active);
    const std::string text = co_await stop_training_speech_session(std::move(session));
    co_return CommandValue(text);
}

}  // namespace

void stop_training_speech_at_exit(App& app, std::chrono::milliseconds limit) {
    std::shared_ptr<TrainingSpeechSession> session;
    try {
        session = app.state<TrainingSpeechState>().slot.with(
            [](std::shared_ptr<TrainingSpeechSession>& active) { return std::exchange(active, nullptr); });
    } catch (const support::PoisonedLock&) {
        return;  // a broken slot is skipped and the exit goes on
    }
    if (!session) return;
    try {
        asio::co_spawn(app.runtime().io(), stop_training_speech_session(std::move(session), limit), asio::use_future)
            .get();
    } catch (const std::exception&) {
        // The outcome of the stop does not matter to the exit.
    }
}

void register_commands(CommandTable& table) {
    table.sync("training_speech_available", [](CommandCall& call) {
        (void)call.args.string("language");
        return CommandValue(false);
    });
    table.sync("start_training_speech", [](CommandCall&) -> CommandValue {
        // No speech engine on this platform: nothing is ever started.
        throw CommandError(k_unavailable);
    });
    table.sync("training_speech_heartbeat", heartbeat);
    table.async("stop_training_speech", stop);
}

}  // namespace vorn::training_speech
