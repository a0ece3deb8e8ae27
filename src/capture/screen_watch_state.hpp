#pragma once

#include "core/command_error.hpp"
#include "support/guarded.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::capture {

using WatchClock = std::chrono::steady_clock;

inline constexpr auto k_watch_frame_lifetime = std::chrono::seconds(30);

// One captured picture of the screen watch or of a chat message.
struct WatchFrame {
    std::string id;                           // UUID v4, lowercase, hyphenated
    WatchClock::time_point captured;          // when the capture began; ages count from it
    std::shared_ptr<const std::string> image; // the data URL, shared between frames and manual_frame
    std::uint64_t captured_at = 0;            // wall-clock milliseconds since the epoch
};

struct ScreenWatch {
    bool active = false;
    std::optional<std::uint32_t> monitor;  // none: the main display
    std::uint64_t epoch = 0;               // bumped by every start and every reset
    std::deque<WatchFrame> frames;         // oldest first; the loop keeps one
    std::optional<WatchFrame> manual_frame;
    std::optional<std::string> error;      // "capture_failed" once the loop stopped on a failure
};

// A lock with one holder that tasks wait for without blocking a thread;
// waiters get it in the order they asked. The watch loop only tries it.
class CaptureLock {
public:
    bool try_lock() {
        std::lock_guard lock(m_mutex);
        if (m_held) return false;
        m_held = true;
        return true;
    }

    // Resumes the awaiting task on its own executor once it holds the lock.
    boost::asio::awaitable<void> lock() {
        namespace asio = boost::asio;
        return asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this](auto handler) {
                auto resume_on = asio::get_associated_executor(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto resume = [shared, resume_on] { asio::post(resume_on, [shared] { (*shared)(); }); };
                {
                    std::lock_guard lock(m_mutex);
                    if (m_held) {
                        m_waiters.push_back(std::move(resume));
                        return;
                    }
                    m_held = true;
                }
                resume();
            },
            asio::use_awaitable);
    }

    // How many tasks wait for the lock now.
    std::size_t waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiters.size();
    }

    // Hands the lock to the first waiter, or frees it.
    void unlock() {
        std::function<void()> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_waiters.empty()) {
                m_held = false;
                return;
            }
            next = std::move(m_waiters.front());
            m_waiters.pop_front();
        }
        next();
    }

private:
    std::mutex m_mutex;
    bool m_held = false;
    std::deque<std::function<void()>> m_waiters;
};

// Holds a CaptureLock that was taken until it goes out of scope.
class CaptureLockHold {
public:
    explicit CaptureLockHold(std::shared_ptr<CaptureLock> lock) : m_lock(std::move(lock)) {}
    ~CaptureLockHold() {
        if (m_lock) m_lock->unlock();
    }
    CaptureLockHold(const CaptureLockHold&) = delete;
    CaptureLockHold& operator=(const CaptureLockHold&) = delete;

private:
    std::shared_ptr<CaptureLock> m_lock;
};

// The screen watch: inactive, no monitor, no frames, no manual frame, no
// error at start. `capture_lock` is never taken while `watch` is locked.
struct ScreenWatchState {
    static constexpr std::string_view k_name = "ScreenWatchState";

    support::Guarded<ScreenWatch> watch;
    std::shared_ptr<CaptureLock> capture_lock = std::make_shared<CaptureLock>();

    // The clocks frames are stamped with: the monotonic one for ages and
    // deadlines, the wall clock for "capturedAt". Tests move them.
    std::function<WatchClock::time_point()> now = [] { return WatchClock::now(); };
    std::function<std::uint64_t()> wall_ms = [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return since.count() < 0 ? std::uint64_t{0}
                                 : static_cast<std::uint64_t>(
                                       std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    };
};

// Under the state's lock: the watch stops, a new epoch begins, the frames and
// the manual frame go; the error and the monitor stay.
inline void reset_screen_watch(ScreenWatch& w) {
    w.active = false;
    ++w.epoch;
    w.frames.clear();
    w.manual_frame.reset();
}

// The same from outside the lock, for the window code: hiding the "input"
// window resets the watch, and a poisoned lock skips the reset.
inline void reset_screen_watch(ScreenWatchState& state) {
    try {
        state.watch.with([](ScreenWatch& w) { reset_screen_watch(w); });
    } catch (const support::PoisonedLock&) {
    }
}

// Under the state's lock: frames at least 30 s old go, the manual frame
// first. A captured instant later than `now` counts as young.
inline void prune_watch_frames(ScreenWatch& w, WatchClock::time_point now) {
    auto expired = [now](const WatchFrame& f) { return now >= f.captured && now - f.captured >= k_watch_frame_lifetime; };
    if (w.manual_frame && expired(*w.manual_frame)) w.manual_frame.reset();
    std::erase_if(w.frames, expired);
}

}  // namespace vorn::capture
