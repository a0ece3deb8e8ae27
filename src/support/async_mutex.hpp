#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>

namespace vorn::support {

// A lock with one holder that tasks wait for without blocking a thread.
class AsyncMutex {
public:
    AsyncMutex();
    ~AsyncMutex();
    boost::asio::awaitable<void> lock();
    void unlock();

private:
    struct Slot;
    std::once_flag m_once;
    std::unique_ptr<Slot> m_slot;
};

// Holds an AsyncMutex until it goes out of scope.
class AsyncLockGuard {
public:
    explicit AsyncLockGuard(AsyncMutex& mutex) : m_mutex(&mutex) {}
    ~AsyncLockGuard() {
        if (m_mutex) m_mutex->unlock();
    }
    AsyncLockGuard(const AsyncLockGuard&) = delete;
    AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;

private:
    AsyncMutex* m_mutex;
};

}  // namespace vorn::support
