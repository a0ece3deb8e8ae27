#include "support/runtime.hpp"

#include "support/log.hpp"

#include <algorithm>

namespace vorn::support {

std::size_t Runtime::default_workers() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : m_work(asio::make_work_guard(m_io)), m_blocking(blocking_threads) {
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
    m_work.reset();
    m_io.stop();
    for (auto& t : m_workers)
        if (t.joinable()) t.join();
    m_workers.clear();
    m_blocking.stop();
    m_blocking.join();
}

}  // namespace vorn::support
