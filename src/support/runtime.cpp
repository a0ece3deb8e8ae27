#include "support/runtime.hpp"

#include "support/log.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace vorn::support {

std::size_t Runtime::default_workers() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

struct Runtime::ShutdownStop::Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;  // dedicated threads not yet done
    std::size_t pending = 0;  // Pending handles held
    bool shutting_down = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::function<void()>> stops;
};

Runtime::ShutdownStop::ShutdownStop(ShutdownStop&& other) noexcept
    : m_registry(std::move(other.m_registry)), m_id(other.m_id) {}

Runtime::ShutdownStop& Runtime::ShutdownStop::operator=(ShutdownStop&& other) noexcept {
    if (this != &other) {
        ShutdownStop old(std::move(*this));
        m_registry = std::move(other.m_registry);
        m_id = other.m_id;
    }
    return *this;
}

Runtime::ShutdownStop::~ShutdownStop() {
    if (!m_registry) return;
    std::lock_guard lock(m_registry->mutex);
    m_registry->stops.erase(m_id);
}

Runtime::ShutdownStop Runtime::on_shutdown(std::function<void()> stop) {
    {
        std::lock_guard lock(m_stops->mutex);
        if (!m_stops->shutting_down) {
            const auto id = ++m_stops->next_id;
            m_stops->stops.emplace(id, std::move(stop));
            return ShutdownStop(m_stops, id);
        }
    }
    stop();
    return ShutdownStop();
}

Runtime::Pending& Runtime::Pending::operator=(Pending&& other) noexcept {
    if (this != &other) {
        Pending old(std::move(*this));
        m_registry = std::move(other.m_registry);
    }
    return *this;
}

Runtime::Pending::~Pending() {
    if (!m_registry) return;
    std::lock_guard lock(m_registry->mutex);
    --m_registry->pending;
    m_registry->idle.notify_all();
}

Runtime::Pending Runtime::pending() {
    std::lock_guard lock(m_stops->mutex);
    ++m_stops->pending;
    return Pending(m_stops);
}

void Runtime::begin_dedicated(ShutdownStop::Registry& registry) {
    std::lock_guard lock(registry.mutex);
    ++registry.running;
}

void Runtime::end_dedicated(ShutdownStop::Registry& registry) {
    std::lock_guard lock(registry.mutex);
    --registry.running;
    registry.idle.notify_all();
}

void Runtime::wait_for_dedicated() {
    std::unique_lock lock(m_stops->mutex);
    m_stops->idle.wait(lock, [this] { return m_stops->running == 0; });
}

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : m_stops(std::make_shared<ShutdownStop::Registry>()), m_work(asio::make_work_guard(m_io)),
      m_blocking(blocking_threads) {
    for (std::size_t i = 0; i < workers; ++i) {
        m_workers.emplace_back([this] {
            for (;;) {
                try {
                    m_io.run();
                    return;
                } catch (const std::exception& e) {
                    // A task's own failures reach its completion handler; this is a
                    // handler that threw, which must not take the worker down.
                    logger("vorn::runtime")->error("[runtime] a completion handler failed: {}", e.what());
                }
            }
        });
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // Open transfers first: their stops wake them at once, whatever the peer
    // does, and their threads end before anything they use goes away.
    std::map<std::uint64_t, std::function<void()>> stops;
    {
        std::lock_guard lock(m_stops->mutex);
        m_stops->shutting_down = true;
        stops.swap(m_stops->stops);
    }
    for (auto& [id, stop] : stops) {
        try {
            stop();
        } catch (const std::exception& e) {
            logger("vorn::runtime")->warn("[runtime] stopping a transfer failed: {}", e.what());
        }
    }
    wait_for_dedicated();
    // The tasks those transfers held resume with their failure and end (a
    // command answers, a lock it held is released); a task that still waits
    // on something else is not waited for long.
    {
        std::unique_lock lock(m_stops->mutex);
        if (!m_workers.empty())
            m_stops->idle.wait_for(lock, k_pending_limit, [this] { return m_stops->pending == 0; });
    }
    m_work.reset();
    m_io.stop();
    for (auto& t : m_workers)
        if (t.joinable()) t.join();
    m_workers.clear();
    // A task resumed meanwhile may have started one more (stopped at once, as
    // registered after the stops ran); none can start now.
    wait_for_dedicated();
    m_blocking.stop();
    m_blocking.join();
    // What is left waits for good: the queued jobs and handlers are destroyed
    // now, and with them the suspended coroutines, while everything they
    // point at (the app's states, their locks) is still there.
    m_blocking.shutdown();
    m_io.shutdown();
    // A task destroyed there may have woken another (a lock it released),
    // whose resumption was queued meanwhile: that one goes now too.
    m_io.shutdown();
}

}  // namespace vorn::support
