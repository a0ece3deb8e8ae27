#include "training_speech/training_speech.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "core/command_error.hpp"
#include "support/guarded.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "training_speech/training_speech_state.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>

namespace vorn::training_speech {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

auto log() { return support::logger("vorn::training_speech"); }

}  // namespace

// ---- the stop signal ----

struct StopSignal::Impl {
    explicit Impl(asio::any_io_executor executor) : channel(executor, 1) {}
    asio::experimental::concurrent_channel<void(error_code)> channel;
    std::atomic<bool> sent{false};

    void send() {
        if (!sent.exchange(true)) channel.try_send(error_code{});
    }
};

boost::asio::awaitable<void> StopSignal::wait() {
    if (m_impl->sent) co_return;
    co_await m_impl->channel.async_receive(asio::use_awaitable);
}

bool StopSignal::sent() const { return m_impl->sent; }

// ---- the session's task ----

// The task runs on a strand of its own, so its cancellation is emitted where
// it runs. Its end and a stop's deadline go through one queue: whichever
// comes first is read first, and neither is lost.
struct TrainingSpeechSession::RunningTask {
    struct Item {
        bool deadline = false;
        std::exception_ptr failure{};
        SpeechOutcome outcome{};
    };

    explicit RunningTask(support::Runtime& runtime)
        : strand(asio::make_strand(runtime.io())), queue(runtime.executor(), 2) {}

    asio::strand<asio::io_context::executor_type> strand;
    asio::experimental::concurrent_channel<void(error_code, Item)> queue;
    asio::cancellation_signal cancel;
    Task body;
};

std::shared_ptr<TrainingSpeechSession> TrainingSpeechSession::start(support::Runtime& runtime, std::string speech_id,
                                                                    Task task) {
    std::shared_ptr<TrainingSpeechSession> session(new TrainingSpeechSession());
    session->m_speech_id = std::move(speech_id);
    session->m_heartbeat = std::make_shared<Heartbeat>(std::chrono::steady_clock::now());
    session->m_stop.m_impl = std::make_shared<StopSignal::Impl>(runtime.executor());
    auto running = std::make_shared<RunningTask>(runtime);
    // The body lives as long as the task: a coroutine lambda's captures are its own.
    running->body = std::move(task);
    session->m_task = running;
    asio::co_spawn(running->strand, running->body(session->m_stop, session->m_heartbeat),
                   asio::bind_cancellation_slot(running->cancel.slot(),
                                                [running](std::exception_ptr failure, SpeechOutcome outcome) {
                                                    running->queue.try_send(
                                                        error_code{}, RunningTask::Item{.failure = failure,
                                                                                  .outcome = std::move(outcome)});
                                                }));
    return session;
}

boost::asio::awaitable<std::string> stop_training_speech_session(std::shared_ptr<TrainingSpeechSession> session,
                                                                 std::chrono::milliseconds limit) {
    auto task = session->m_task;
    using Item = TrainingSpeechSession::RunningTask::Item;

    // 1. Send the stop signal; a task that has ended ignores it.
    session->m_stop.m_impl->send();
    // 2. Wait for the task's end, at most `limit` from now.
    asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
    deadline.async_wait([weak = std::weak_ptr(task)](error_code ec) {
        if (ec) return;
        if (auto t = weak.lock()) t->queue.try_send(error_code{}, Item{.deadline = true});
    });
    auto [ec, item] = co_await task->queue.async_receive(asio::as_tuple(asio::use_awaitable));
    deadline.cancel();
    if (!ec && item.deadline) {
        // 4. Too late: cancel the task and await its end (its next suspension point).
        log()->warn("training speech session did not stop within {} ms; cancelling it", limit.count());
        asio::post(task->strand, [task] { task->cancel.emit(asio::cancellation_type::all); });
        std::tie(ec, item) = co_await task->queue.async_receive(asio::as_tuple(asio::use_awaitable));
        throw CommandError(k_interrupted);
    }
    if (ec || item.failure) throw CommandError(k_interrupted);
    // 3. In time: the task's own result, unchanged.
    if (!item.outcome.ok) throw CommandError(item.outcome.text);
    co_return item.outcome.text;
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
