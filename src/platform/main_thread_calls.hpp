#pragma once

#include "platform/main_thread.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

namespace vorn::platform {

// The three ways of getting work done on the main thread.

// 1. Fire and forget: the closure reports its own failures.
inline void post_to_main_thread(MainThread& main_thread, std::function<void()> work) {
    main_thread.post(std::move(work));
}

// 2. A bounded wait from a plain thread. On the main thread the work runs at
// once. No answer within the limit (or work dropped unrun) gives nullopt, which
// the caller turns into its own default. An exception from the work counts as
// no answer.
template <class Fn>
auto call_on_main_thread_within(MainThread& main_thread, std::chrono::milliseconds limit, Fn fn)
    -> std::optional<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    static_assert(!std::is_void_v<R>, "a bounded wait is for a value");
    if (main_thread.is_current()) {
        try {
            return fn();
        } catch (...) {
            return std::nullopt;
        }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    main_thread.post([promise, fn = std::move(fn)]() mutable {
        try {
            promise->set_value(fn());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    try {
        return future.get();
    } catch (...) {
        return std::nullopt;
    }
}

// 3. An awaited reply from a task: the task is suspended, not a runtime
// thread, and resumes on its own executor with the value or the exception.
// The value type must be default-constructible. Like Runtime::run_blocking,
// it is not a coroutine and takes the callable by reference: name a callable
// that owns something before awaiting this (a g++ 12 fault with temporaries
// inside co_await expressions).
template <class Fn>
auto call_on_main_thread(MainThread& main_thread, Fn&& fn)
    -> boost::asio::awaitable<std::invoke_result_t<std::decay_t<Fn>&>> {
    namespace asio = boost::asio;
    using R = std::invoke_result_t<std::decay_t<Fn>&>;
    if constexpr (std::is_void_v<R>) {
        return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
            [&main_thread, fn = std::decay_t<Fn>(std::forward<Fn>(fn))](auto handler) mutable {
                auto resume_on = asio::get_associated_executor(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                main_thread.post([fn = std::move(fn), shared, resume_on]() mutable {
                    std::exception_ptr error;
                    try {
                        fn();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    asio::post(resume_on, [shared, error]() mutable { (*shared)(error); });
                });
            },
            asio::use_awaitable);
    } else {
        return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
            [&main_thread, fn = std::decay_t<Fn>(std::forward<Fn>(fn))](auto handler) mutable {
                auto resume_on = asio::get_associated_executor(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                main_thread.post([fn = std::move(fn), shared, resume_on]() mutable {
                    std::exception_ptr error;
                    R value{};
                    try {
                        value = fn();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    asio::post(resume_on, [shared, error, value = std::move(value)]() mutable {
                        (*shared)(error, std::move(value));
                    });
                });
            },
            asio::use_awaitable);
    }
}

}  // namespace vorn::platform
