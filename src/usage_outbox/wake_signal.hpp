#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>

namespace vorn::usage_outbox {

// Wakes the sender. Given while the sender waits, it ends the wait; given
// otherwise, one wake-up is stored and ends the next wait at once. Further
// signals before that add nothing. Giving never blocks.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    void give();
    // Waits until the signal is given or `limit` has passed.
    boost::asio::awaitable<void> wait(std::chrono::milliseconds limit);

private:
    struct Waiter;
    std::mutex m_mutex;
    bool m_stored = false;
    std::shared_ptr<Waiter> m_waiter;
};

}  // namespace vorn::usage_outbox
