#include "usage_outbox/wake_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::usage_outbox {

struct WakeSignal::Waiter {
    explicit Waiter(boost::asio::any_io_executor executor) : timer(std::move(executor)) {}
    boost::asio::steady_timer timer;
};

WakeSignal::WakeSignal() = default;
WakeSignal::~WakeSignal() = default;

void WakeSignal::give() {
    std::lock_guard lock(m_mutex);
    if (m_waiter) {
        m_waiter->timer.cancel();
        m_waiter.reset();
    } else {
        m_stored = true;
    }
}

boost::asio::awaitable<void> WakeSignal::wait(std::chrono::milliseconds limit) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(m_mutex);
        if (m_stored) {
            m_stored = false;
            co_return;
        }
        waiter = std::make_shared<Waiter>(co_await boost::asio::this_coro::executor);
        waiter->timer.expires_after(limit);
        m_waiter = waiter;
    }
    // Cancelled by give(), or expired: either way the wait is over.
    co_await waiter->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    std::lock_guard lock(m_mutex);
    if (m_waiter == waiter) m_waiter.reset();
}

}  // namespace vorn::usage_outbox
