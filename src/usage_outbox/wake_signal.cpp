#include "usage_outbox/wake_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::usage_outbox {

// A waiting sender's doorbell. A timer may be used by one thread at a time
// only, so give() never touches the wait's timer: it rings the channel, which
// any thread may do, and a ring that comes before the wait has even begun to
// listen stays in the channel and ends the wait at once.
struct WakeSignal::Waiter {
    explicit Waiter(boost::asio::any_io_executor executor) : bell(std::move(executor), 1) {}
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> bell;
};

WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;

void WakeSignal::give() {
    std::lock_guard lock(m_mutex);
    if (m_waiter) {
        m_waiter->bell.try_send(boost::system::error_code{});
        m_waiter.reset();
    } else {
        m_stored = true;
    }
}

boost::asio::awaitable<void> WakeSignal::wait(std::chrono::milliseconds limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto executor = co_await boost::asio::this_coro::executor;
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(m_mutex);
        if (m_stored) {
            m_stored = false;
            co_return;
        }
        waiter = std::make_shared<Waiter>(executor);
        m_waiter = waiter;
    }
    // Rung by give(), or expired: either way the wait is over, and the other
    // one is cancelled. The timer is this coroutine's alone.
    boost::asio::steady_timer timer(executor, limit);
    const auto as_done = boost::asio::as_tuple(boost::asio::use_awaitable);
    co_await (waiter->bell.async_receive(as_done) || timer.async_wait(as_done));
    std::lock_guard lock(m_mutex);
    if (m_waiter == waiter) m_waiter.reset();
}

}  // namespace vorn::usage_outbox
