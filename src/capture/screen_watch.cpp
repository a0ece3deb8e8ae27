/*
 * Keeps a recent picture of one monitor while the "input" window is visible, and answers the
 * commands that start, stop and read this watch. start_screen_watch begins a new epoch and spawns
 * run_screen_watch with it; the loop hands over to capture_turn whenever a capture is due and the
 * capture lock is free. Loop and commands meet only in ScreenWatchState, whose ScreenWatch is
 * touched inside watch.with. Nothing cancels a running loop: it ends by itself when it finds the
 * watch inactive or under another epoch.
 */
#include "capture/screen_watch.hpp"

#include "core/app.hpp"
#include "capture/screen_capture.hpp"
#include "platform/main_thread_calls.hpp"
#include "platform/platform.hpp"
#include "support/guarded.hpp"
#include "support/runtime.hpp"
#include "support/uuid.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace vorn::capture {
namespace {

namespace asio = boost::asio;

// The epoch matters besides `active`: after a stop and a quick restart the watch is active again,
// yet the old loop must not carry on beside the new one.
bool watching(const ScreenWatch& w, std::uint64_t epoch) { return w.active && w.epoch == epoch; }

}  // namespace

nlohmann::ordered_json frame_reference(const WatchFrame& frame) {
    nlohmann::ordered_json j;
    j["id"] = frame.id;
    j["capturedAt"] = frame.captured_at;
    return j;
}

std::string new_frame_id() { return support::new_uuid_v4(); }

asio::awaitable<bool> is_input_window_visible(App& app) {
    auto& windows = app.platform().windows();
    auto ask = [&windows]() -> bool {
        try {
            return windows.exists("input") && windows.is_visible("input");
        } catch (const std::exception&) {
            return false;
        }
    };
    try {
        // The query turns its own exceptions into false; the handler below covers a failure of the
        // call to the main thread itself.
        co_return co_await platform::call_on_main_thread(app.platform().main_thread(), ask);
    } catch (const std::exception&) {
        co_return false;
    }
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

void start_screen_watch(App& app, std::optional<std::uint32_t> monitor) {
    auto& state = app.state<ScreenWatchState>();
    const auto epoch = state.watch.with([&](ScreenWatch& w) -> std::optional<std::uint64_t> {
        // Two absent monitors compare equal, so repeating a default start keeps the running loop
        // and its frames.
        if (w.active && w.monitor == monitor) return std::nullopt;
        reset_screen_watch(w);
        w.active = true;
        w.monitor = monitor;
        w.error.reset();
        // Read after the reset has raised it: a start at epoch 4 gives the new loop 5, and a loop
        // still holding 4 ends at its next check.
        return w.epoch;
    });
    if (epoch) app.runtime().spawn(run_screen_watch(app, *epoch, monitor));
}

void stop_screen_watch(App& app) {
    // A capture under way still finishes, but its picture is dropped because the epoch has moved
    // on. An earlier error stays readable until a new watch starts.
    app.state<ScreenWatchState>().watch.with([](ScreenWatch& w) { reset_screen_watch(w); });
}

nlohmann::ordered_json screen_watch_status(App& app) {
    auto& state = app.state<ScreenWatchState>();
    const auto now = state.now();
    return state.watch.with([&](ScreenWatch& w) {
        // Pruning on read makes frames expire even when no loop is running to do it.
        prune_watch_frames(w, now);
        nlohmann::ordered_json status;
        status["active"] = w.active;
        status["frames"] = nlohmann::ordered_json::array();
        for (const auto& f : w.frames) status["frames"].push_back(frame_reference(f));
        status["manualFrame"] = w.manual_frame ? frame_reference(*w.manual_frame) : nlohmann::ordered_json();
        status["error"] = w.error ? nlohmann::ordered_json(*w.error) : nlohmann::ordered_json();
        return status;
    });
}

std::string screen_watch_image(App& app, const std::string& id) {
    auto& state = app.state<ScreenWatchState>();
    const auto now = state.now();
    // Handing out the shared pointer keeps the lock short: the long string is copied after it is
    // released, and the image survives the loop clearing its frames meanwhile.
    auto image = state.watch.with([&](ScreenWatch& w) -> std::shared_ptr<const std::string> {
        prune_watch_frames(w, now);
        for (const auto& f : w.frames)
            if (f.id == id) return f.image;
        if (w.manual_frame && w.manual_frame->id == id) return w.manual_frame->image;
        return nullptr;
    });
    if (!image) throw CommandError(k_screen_capture_expired);
    return *image;
}

namespace {

// A background task skips its step on a poisoned lock: the loop ends there.
template <class Fn>
bool locked(ScreenWatchState& state, Fn&& fn) {
    try {
        return state.watch.with(std::forward<Fn>(fn));
    } catch (const support::PoisonedLock&) {
        // False reads to the callers like a watch that is over, so they need no separate case.
        return false;
    }
}

// Steps 7-12 of one turn, holding the capture lock that the loop took; true
// when the loop goes on.
asio::awaitable<bool> capture_turn(App& app, std::uint64_t epoch, std::optional<std::uint32_t> monitor,
                                   WatchClock::time_point& deadline) {
    auto& state = app.state<ScreenWatchState>();
    // Adopts the lock that the loop's try_lock took and releases it on each way out, exceptions
    // included. It stays held across the awaited capture, so a task waiting for it resumes only
    // after this turn.
    CaptureLockHold hold(state.capture_lock);
    // 7. Still this watch.
    if (!locked(state, [&](ScreenWatch& w) { return watching(w, epoch); })) co_return false;
    // 8. Capture, noting when it began.
    const auto started = state.now();
    const auto started_ms = state.wall_ms();
    std::optional<std::string> image;
    try {
        image = co_await capture_monitor_jpeg(app, monitor);
    } catch (const CommandError&) {
        // Logged by the capture; the watch stops below.
    }
    // 9. The next capture a second after this one ended.
    deadline = state.now() + k_watch_interval;
    // 10-12. Kept only while the watch is still this one; a failure stops it.
    co_return locked(state, [&](ScreenWatch& w) {
        // The watch may have been stopped or restarted during the capture; then neither the
        // picture nor a failure may touch the current state.
        if (!watching(w, epoch)) return false;
        if (!image) {
            reset_screen_watch(w);
            // The reset leaves the error alone, so this text remains for screen_watch_status until
            // the next start clears it.
            w.error = k_capture_failed;
            return false;
        }
        WatchFrame frame{new_frame_id(), started, std::make_shared<const std::string>(std::move(*image)), started_ms};
        // The frames are replaced just below anyway, so the lasting effect here is on an expired
        // manual frame.
        prune_watch_frames(w, state.now());
        w.frames.clear();
        w.frames.push_back(std::move(frame));
        return true;
    });
}

}  // namespace

asio::awaitable<void> run_screen_watch(App& app, std::uint64_t epoch, std::optional<std::uint32_t> monitor) {
    auto& state = app.state<ScreenWatchState>();
    // 1. deadline := now.
    auto deadline = state.now();
    for (;;) {
        // 2.1-2.4. Visible, still this watch, frames pruned; hidden ends it.
        const bool visible = co_await is_input_window_visible(app);
        const auto now = state.now();
        // Visibility was awaited beforehand because the state's lock must not be held across a
        // suspension; the epoch is therefore checked only now, after that wait.
        const bool go_on = locked(state, [&](ScreenWatch& w) {
            if (!watching(w, epoch)) return false;
            if (!visible) {
                reset_screen_watch(w);
                return false;
            }
            prune_watch_frames(w, now);
            return true;
        });
        if (!go_on) co_return;
        // 2.5. Not yet time: wait a step.
        // 2.6. A chat-frame capture holds the capture lock: back off a step.
        if (state.now() >= deadline && state.capture_lock->try_lock()) {
            // Reached only with the lock taken, which capture_turn must release. A capture ending
            // at 300 ms moves the deadline to 1300 ms, so the 250 ms steps at about 550, 800 and
            // 1050 pass without one. If the lock was busy, the deadline stays put and the next
            // step tries again.
            if (!co_await capture_turn(app, epoch, monitor, deadline)) co_return;
        }
        // 2.13.
        co_await sleep_for(k_watch_step);
    }
}

}  // namespace vorn::capture
