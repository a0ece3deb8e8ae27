#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace vorn::support {

namespace asio = boost::asio;

// The shared async runtime: coroutines run on a pool of worker threads; a
// separate pool takes blocking work (keychain, HTTP, screen capture) so that
// it never stalls a coroutine.
class Runtime {
public:
    explicit Runtime(std::size_t workers = default_workers(), std::size_t blocking_threads = 8);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return m_io; }
    asio::any_io_executor executor() { return m_io.get_executor(); }

    // Starts a task; `done` gets its exception (null on success), from a worker thread.
    template <class T>
    void spawn(asio::awaitable<T> task, std::function<void(std::exception_ptr)> done = {}) {
        asio::co_spawn(m_io, std::move(task), [done = std::move(done)](std::exception_ptr e, auto&&...) {
            if (done) done(e);
        });
    }

    // Runs `fn` on the blocking pool and resumes the awaiting task on its own
    // executor with the result, or rethrows what `fn` threw. The result type
    // must be default-constructible.
    //
    // g++ 12 destroys twice a temporary with a destructor that stands inside a
    // co_await expression. So this is not a coroutine, takes the callable by
    // reference, and a caller whose callable owns something (a string, a
    // shared pointer) names it first: `auto work = [...]{...};
    // co_await runtime.run_blocking(std::move(work));`.
    template <class Fn>
    auto run_blocking(Fn&& fn) -> asio::awaitable<std::invoke_result_t<std::decay_t<Fn>&>> {
        return run_via([this](auto job) { asio::post(m_blocking, std::move(job)); }, std::forward<Fn>(fn));
    }

    // As run_blocking, on a thread of its own, for waits whose length a peer
    // decides (network transfers). The blocking pool is shared by every
    // command: a silent server must not take one of its threads, or a few
    // stalled requests would starve everything else. A transfer that must end
    // at shutdown registers its stop with `on_shutdown`.
    template <class Fn>
    auto run_dedicated(Fn&& fn) -> asio::awaitable<std::invoke_result_t<std::decay_t<Fn>&>> {
        return run_via([this](auto job) { start_dedicated(std::move(job)); }, std::forward<Fn>(fn));
    }

    // Runs `work` on the blocking pool without waiting for it.
    void post_blocking(std::function<void()> work) { asio::post(m_blocking, std::move(work)); }

    // Runs `work` on a thread of its own without waiting for it (see run_dedicated).
    void post_dedicated(std::function<void()> work) { start_dedicated(std::move(work)); }

    // A stop that shutdown runs before it waits for the dedicated threads (it
    // cancels an open transfer); registered until the returned handle goes.
    // Registered after shutdown has begun, the stop runs at once.
    class ShutdownStop {
    public:
        ShutdownStop() = default;
        ShutdownStop(ShutdownStop&& other) noexcept;
        ShutdownStop& operator=(ShutdownStop&& other) noexcept;
        ~ShutdownStop();

    private:
        friend class Runtime;
        struct Registry;
        ShutdownStop(std::shared_ptr<Registry> registry, std::uint64_t id) : m_registry(std::move(registry)), m_id(id) {}
        std::shared_ptr<Registry> m_registry;
        std::uint64_t m_id = 0;
    };
    [[nodiscard]] ShutdownStop on_shutdown(std::function<void()> stop);

    // A task that someone waits for (a command's answer): shutdown gives the
    // held ones a short while to end, their transfers cancelled, before it
    // drops what still waits. Held until the returned handle goes.
    class Pending {
    public:
        Pending() = default;
        Pending(Pending&& other) noexcept : m_registry(std::move(other.m_registry)) {}
        Pending& operator=(Pending&& other) noexcept;
        ~Pending();

    private:
        friend class Runtime;
        explicit Pending(std::shared_ptr<ShutdownStop::Registry> registry) : m_registry(std::move(registry)) {}
        std::shared_ptr<ShutdownStop::Registry> m_registry;
    };
    [[nodiscard]] Pending pending();

    // How long shutdown waits for the pending tasks once their transfers are cancelled.
    static constexpr std::chrono::milliseconds k_pending_limit{300};

    // Cancels the open transfers, lets the pending tasks end (k_pending_limit
    // at most), then stops taking work and joins every thread. Every task
    // still suspended is destroyed here, before anything the caller owns goes
    // away: no coroutine outlives the shutdown.
    void shutdown();

    static std::size_t default_workers();

private:
    template <class Start, class Fn>
    auto run_via(Start start, Fn&& fn) -> asio::awaitable<std::invoke_result_t<std::decay_t<Fn>&>> {
        using R = std::invoke_result_t<std::decay_t<Fn>&>;
        if constexpr (std::is_void_v<R>) {
            return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
                [start, fn = std::decay_t<Fn>(std::forward<Fn>(fn))](auto handler) mutable {
                    auto resume_on = asio::get_associated_executor(handler);
                    start([fn = std::move(fn), handler = std::move(handler), resume_on]() mutable {
                        std::exception_ptr error;
                        try {
                            fn();
                        } catch (...) {
                            error = std::current_exception();
                        }
                        asio::post(resume_on, [handler = std::move(handler), error]() mutable { handler(error); });
                    });
                },
                asio::use_awaitable);
        } else {
            static_assert(std::is_default_constructible_v<R>, "run_blocking needs a default-constructible result");
            return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
                [start, fn = std::decay_t<Fn>(std::forward<Fn>(fn))](auto handler) mutable {
                    auto resume_on = asio::get_associated_executor(handler);
                    start([fn = std::move(fn), handler = std::move(handler), resume_on]() mutable {
                        std::exception_ptr error;
                        R value{};
                        try {
                            value = fn();
                        } catch (...) {
                            error = std::current_exception();
                        }
                        asio::post(resume_on, [handler = std::move(handler), error, value = std::move(value)]() mutable {
                            handler(error, std::move(value));
                        });
                    });
                },
                asio::use_awaitable);
        }
    }

    // Starts `job` on a new thread that shutdown waits for. The job is
    // destroyed on that thread before the wait counts it done, so nothing it
    // holds outlives the runtime.
    template <class Job>
    void start_dedicated(Job job) {
        auto registry = m_stops;
        begin_dedicated(*registry);
        try {
            std::thread([registry, job = std::make_unique<Job>(std::move(job))]() mutable {
                try {
                    (*job)();
                } catch (...) {
                    // A job's own failures reach its completion handler.
                }
                job.reset();
                end_dedicated(*registry);
            }).detach();
        } catch (...) {
            end_dedicated(*registry);
            throw;
        }
    }
    void wait_for_dedicated();
    static void begin_dedicated(ShutdownStop::Registry& registry);
    static void end_dedicated(ShutdownStop::Registry& registry);

    // The contexts with their shutdown in reach: it destroys the handlers
    // still queued (and the coroutines they would resume) on demand, where the
    // destructor would do it only when the runtime itself goes.
    struct IoContext : asio::io_context {
        using asio::io_context::io_context;
        using asio::execution_context::shutdown;
    };
    struct BlockingPool : asio::thread_pool {
        using asio::thread_pool::thread_pool;
        using asio::execution_context::shutdown;
    };

    std::shared_ptr<ShutdownStop::Registry> m_stops;
    IoContext m_io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    BlockingPool m_blocking;
    std::vector<std::thread> m_workers;
};

}  // namespace vorn::support
