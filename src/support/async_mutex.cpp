/*
 * Builds a lock for coroutines from a channel with one place: lock sends a token and suspends
 * while the place is full, and unlock takes the token out so that a waiting send can finish.
 */
#include "support/async_mutex.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::support {

// A channel of one place: the holder's token sits in it.
struct AsyncMutex::Slot {
    explicit Slot(boost::asio::any_io_executor ex) : channel(ex, 1) {}
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

AsyncMutex::AsyncMutex() = default;
AsyncMutex::~AsyncMutex() = default;

boost::asio::awaitable<void> AsyncMutex::lock() {
    auto executor = co_await boost::asio::this_coro::executor;
    // The channel needs an executor, first known inside a running coroutine; call_once settles
    // racing first locks.
    std::call_once(m_once, [&] { m_slot = std::make_unique<Slot>(executor); });
    co_await m_slot->channel.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
}

void AsyncMutex::unlock() {
    if (m_slot) m_slot->channel.try_receive([](boost::system::error_code) {});
}

}  // namespace vorn::support
