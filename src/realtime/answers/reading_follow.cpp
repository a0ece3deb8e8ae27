#include "realtime/answers/reading_follow.hpp"

#include "core/app.hpp"
#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "realtime/answers/reading_follow_state.hpp"
#include "support/guarded.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/strict_json.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>

namespace vorn::realtime {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

auto log() { return support::logger("vorn::realtime"); }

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
struct ReadingFollowSession::RunningTask {
    struct Item {
        bool deadline = false;
    };

    explicit RunningTask(support::Runtime& runtime)
        : strand(asio::make_strand(runtime.io())), queue(runtime.executor(), 2) {}

    asio::strand<asio::io_context::executor_type> strand;
    asio::experimental::concurrent_channel<void(error_code, Item)> queue;
    asio::cancellation_signal cancel;
    Task body;
};

std::shared_ptr<ReadingFollowSession> ReadingFollowSession::start(support::Runtime& runtime, std::string follow_id,
                                                                  Task task) {
    std::shared_ptr<ReadingFollowSession> session(new ReadingFollowSession());
    session->m_follow_id = std::move(follow_id);
    session->m_stop.m_impl = std::make_shared<StopSignal::Impl>(runtime.executor());
    auto running = std::make_shared<RunningTask>(runtime);
    // The body lives as long as the task: a coroutine lambda's captures are its own.
    running->body = std::move(task);
    session->m_task = running;
    asio::co_spawn(running->strand, running->body(session->m_stop),
                   asio::bind_cancellation_slot(running->cancel.slot(), [running](std::exception_ptr) {
                       // How the task ended does not matter to anyone: only that it did.
                       running->queue.try_send(error_code{}, RunningTask::Item{});
                   }));
    return session;
}

boost::asio::awaitable<void> stop_reading_follow_session(std::shared_ptr<ReadingFollowSession> session,
                                                         std::chrono::milliseconds limit) {
    auto task = session->m_task;
    using Item = ReadingFollowSession::RunningTask::Item;

    // 1. Signal the task to stop; a task that has ended ignores it.
    session->m_stop.m_impl->send();
    // 2. Wait for the task's end, at most `limit` from the signal.
    asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
    deadline.async_wait([weak = std::weak_ptr(task)](error_code ec) {
        if (ec) return;
        if (auto t = weak.lock()) t->queue.try_send(error_code{}, Item{.deadline = true});
    });
    auto [ec, item] = co_await task->queue.async_receive(asio::as_tuple(asio::use_awaitable));
    deadline.cancel();
    if (!ec && item.deadline) {
        // 3. Too late: cancel the task and wait until the cancellation has taken effect.
        log()->warn("reading-follow session did not stop within {} ms; cancelling it", limit.count());
        asio::post(task->strand, [task] { task->cancel.emit(asio::cancellation_type::all); });
        std::tie(ec, item) = co_await task->queue.async_receive(asio::as_tuple(asio::use_awaitable));
    }
    // 4. The result and the handles go with this frame.
}

namespace {

// The modes a follow can run in; the bridge refuses any other before the body.
void check_mode(const CommandCall& call) {
    const auto mode = call.args.optional<std::string>("mode");
    if (!mode || *mode == "cues" || *mode == "words") return;
    throw CommandError(call.args.invalid_args("mode", "unknown variant `" + support::quote_limited(*mode) + "`, expected `cues` or `words`"));
}

// The cues are a list of texts.
void check_cues(const CommandCall& call) {
    for (const auto& cue : call.args.json("cues")) {
        if (!cue.is_string())
            throw CommandError(
                call.args.invalid_args("cues", "invalid type: " + support::describe_json(cue) + ", expected a string"));
    }
}

CommandValue start_reading_follow(CommandCall& call) {
    (void)call.args.string("followId");
    (void)call.args.string("requestId");
    (void)call.args.string("language");
    check_cues(call);
    check_mode(call);
    // The feature does not exist here: nothing is ever started.
    throw CommandError(k_reading_follow_unavailable);
}

boost::asio::awaitable<CommandValue> stop_reading_follow(CommandCall& call) {
    const std::string id = call.args.string("followId");
    // Out of the slot before the wait, so a second stop meanwhile finds nothing.
    std::shared_ptr<ReadingFollowSession> session;
    try {
        session = call.app.state<ReadingFollowState>().slot.with([&](std::shared_ptr<ReadingFollowSession>& active) {
            std::shared_ptr<ReadingFollowSession> taken;
            if (active && active->follow_id() == id) taken.swap(active);
            return taken;
        });
    } catch (const support::PoisonedLock&) {
        throw CommandError(k_reading_follow_unavailable);
    }
    if (session) co_await stop_reading_follow_session(std::move(session));
    co_return nullptr;
}

}  // namespace

void stop_reading_follow_at_exit(App& app, std::chrono::milliseconds limit) {
    std::shared_ptr<ReadingFollowSession> session;
    try {
        session = app.state<ReadingFollowState>().slot.with(
            [](std::shared_ptr<ReadingFollowSession>& active) { return std::exchange(active, nullptr); });
    } catch (const support::PoisonedLock&) {
        return;  // a broken slot is skipped and the exit goes on
    }
    if (!session) return;
    try {
        asio::co_spawn(app.runtime().io(), stop_reading_follow_session(std::move(session), limit), asio::use_future)
            .get();
    } catch (const std::exception& e) {
        log()->warn("reading-follow stop at exit failed: {}", e.what());
    }
}

void register_reading_follow_commands(CommandTable& table) {
    table.sync("reading_follow_available", [](CommandCall& call) {
        (void)call.args.string("language");
        return CommandValue(false);
    });
    table.sync("start_reading_follow", start_reading_follow);
    table.async("stop_reading_follow", stop_reading_follow);
}

}  // namespace vorn::realtime
