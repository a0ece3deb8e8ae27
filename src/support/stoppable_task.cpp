#include "support/stoppable_task.hpp"

#include "support/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>

namespace vorn::support {
namespace {

using error_code = boost::system::error_code;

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

asio::awaitable<void> StopSignal::wait() {
    if (m_impl->sent) co_return;
    co_await m_impl->channel.async_receive(asio::use_awaitable);
}

bool StopSignal::sent() const { return m_impl->sent; }

// ---- the task ----

// The task runs on a strand of its own, so its cancellation is emitted where
// it runs. Its end and a stop's deadline go through one queue: whichever
// comes first is read first, and neither is lost.
struct StoppableTask::Running {
    struct Item {
        bool deadline = false;
        std::exception_ptr failure{};
    };

    explicit Running(Runtime& runtime) : strand(asio::make_strand(runtime.io())), queue(runtime.executor(), 2) {}

    asio::strand<asio::io_context::executor_type> strand;
    asio::experimental::concurrent_channel<void(error_code, Item)> queue;
    asio::cancellation_signal cancel;
    Body body;
};

std::shared_ptr<StoppableTask> StoppableTask::start(Runtime& runtime, Body body) {
    std::shared_ptr<StoppableTask> task(new StoppableTask());
    task->m_stop.m_impl = std::make_shared<StopSignal::Impl>(runtime.executor());
    auto running = std::make_shared<Running>(runtime);
    // The body lives as long as the task: a coroutine lambda's captures are its own.
    running->body = std::move(body);
    task->m_running = running;
    asio::co_spawn(running->strand, running->body(task->m_stop),
                   asio::bind_cancellation_slot(running->cancel.slot(), [running](std::exception_ptr failure) {
                       running->queue.try_send(error_code{}, Running::Item{.failure = failure});
                   }));
    return task;
}

asio::awaitable<StoppableTask::Ending> StoppableTask::stop(std::shared_ptr<StoppableTask> task,
                                                           std::chrono::milliseconds limit) {
    auto running = task->m_running;
    using Item = Running::Item;

    // 1. Signal the task to stop; a task that has ended ignores it.
    task->m_stop.m_impl->send();
    // 2. Wait for the task's end, at most `limit` from the signal.
    asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
    deadline.async_wait([weak = std::weak_ptr(running)](error_code ec) {
        if (ec) return;
        if (auto r = weak.lock()) r->queue.try_send(error_code{}, Item{.deadline = true});
    });
    auto [ec, item] = co_await running->queue.async_receive(asio::as_tuple(asio::use_awaitable));
    deadline.cancel();
    if (!ec && item.deadline) {
        // 3. Too late: cancel the task and wait until the cancellation has taken effect.
        asio::post(running->strand, [running] { running->cancel.emit(asio::cancellation_type::all); });
        std::tie(ec, item) = co_await running->queue.async_receive(asio::as_tuple(asio::use_awaitable));
        co_return Ending{};
    }
    if (ec) co_return Ending{.in_time = true, .failure = std::make_exception_ptr(boost::system::system_error(ec))};
    co_return Ending{.in_time = true, .failure = item.failure};
}

}  // namespace vorn::support
