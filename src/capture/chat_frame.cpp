#include "capture/chat_frame.hpp"

#include "core/app.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_watch.hpp"
#include "core/command_error.hpp"
#include "support/guarded.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace vorn::capture {
namespace {

namespace asio = boost::asio;

auto log() { return support::logger("vorn::capture"); }

// The watch's newest frame of the same monitor, young enough, becomes the
// manual frame.
std::optional<nlohmann::ordered_json> reuse_newest(ScreenWatch& w, std::optional<std::uint32_t> monitor,
                                                   std::chrono::milliseconds max_age, WatchClock::time_point now) {
    if (!w.active || w.monitor != monitor || max_age.count() == 0 || w.frames.empty()) return std::nullopt;
    const WatchFrame& newest = w.frames.back();
    const auto age = now > newest.captured ? now - newest.captured : WatchClock::duration::zero();
    if (age > max_age) return std::nullopt;
    w.manual_frame = newest;
    return frame_reference(newest);
}

}  // namespace

asio::awaitable<nlohmann::ordered_json> capture_chat_frame(App& app, std::optional<std::uint32_t> monitor,
                                                           std::optional<std::uint64_t> max_age_ms) {
    auto& state = app.state<ScreenWatchState>();
    // 1. The age a reused frame may have.
    const auto max_age = std::chrono::milliseconds(
        max_age_ms ? std::min<std::uint64_t>(*max_age_ms, k_chat_frame_max_age.count()) : 0);

    // 2-3. Visible, then the watch's own frame, else the epoch to hold to.
    bool visible = co_await is_input_window_visible(app);
    struct Start {
        std::optional<nlohmann::ordered_json> reused;
        std::uint64_t epoch = 0;
    };
    const auto start = state.watch.with([&](ScreenWatch& w) -> Start {
        if (!visible) throw CommandError(k_screen_capture_cancelled);
        if (auto reference = reuse_newest(w, monitor, max_age, state.now())) return {std::move(reference), 0};
        return {std::nullopt, w.epoch};
    });
    if (start.reused) co_return *start.reused;
    const std::uint64_t epoch = start.epoch;

    // 4. Behind other captures of the window and the watch loop's.
    auto capture_lock = state.capture_lock;
    co_await capture_lock->lock();
    CaptureLockHold hold(capture_lock);

    // 5. Decided afresh after the wait: the loop may have stored a frame.
    visible = co_await is_input_window_visible(app);
    auto reused = state.watch.with([&](ScreenWatch& w) {
        if (w.epoch != epoch || !visible) throw CommandError(k_screen_capture_cancelled);
        return reuse_newest(w, monitor, max_age, state.now());
    });
    if (reused) co_return *reused;

    // 6-7. A new picture; its failure is the capture's own text.
    const auto started = state.now();
    const auto started_ms = state.wall_ms();
    std::string data_url = co_await capture_monitor_jpeg(app, monitor);
    WatchFrame frame{new_frame_id(), started, std::make_shared<const std::string>(std::move(data_url)), started_ms};

    // 8. Kept only for the same epoch and a window still shown.
    visible = co_await is_input_window_visible(app);
    const bool kept = state.watch.with([&](ScreenWatch& w) {
        if (w.epoch != epoch || !visible) return false;
        w.manual_frame = frame;
        return true;
    });
    if (!kept) {
        log()->info("[capture] manual capture discarded: window hidden or epoch changed");
        throw CommandError(k_screen_capture_cancelled);
    }
    app.runtime().spawn(watch_manual_frame(app, epoch, frame.id));
    co_return frame_reference(frame);
}

asio::awaitable<void> watch_manual_frame(App& app, std::uint64_t epoch, std::string id) {
    auto& state = app.state<ScreenWatchState>();
    for (;;) {
        co_await sleep_for(k_watch_step);
        const bool visible = co_await is_input_window_visible(app);
        bool go_on = false;
        try {
            go_on = state.watch.with([&](ScreenWatch& w) {
                if (w.epoch != epoch || !w.manual_frame || w.manual_frame->id != id) return false;
                if (!visible) {
                    reset_screen_watch(w);
                    return false;
                }
                prune_watch_frames(w, state.now());
                return true;
            });
        } catch (const support::PoisonedLock&) {
            // A poisoned lock: nothing left to watch.
        }
        if (!go_on) co_return;
    }
}

}  // namespace vorn::capture
