/*
 * Runs a trial capture of the microphone or the system audio and reports whether sound arrives. A
 * start replaces the current check, shares one route between the capture and the app state, and
 * schedules an automatic stop. The capture delivers levels into the route's record, which the
 * status call reads. A halt marks the record inactive, so the next delivery is answered as ended,
 * then waits for the capture to report its end. A finished check stays current, so its result
 * remains readable until another start replaces it.
 */
#include "capture/audio_check.hpp"

#include "core/app.hpp"
#include "capture/mic_capture.hpp"
#include "capture/system_audio.hpp"
#include "core/command_error.hpp"
#include "support/child_process.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::capture {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
// With the interval below, 100 checks of 20 ms give a capture about 2 seconds to end.
constexpr int k_end_checks = 100;
constexpr auto k_end_check_interval = std::chrono::milliseconds(20);
constexpr auto k_level_freshness = std::chrono::milliseconds(700);
constexpr double k_detect_level = 0.005;

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

// Holds its own route, so it halts the check it was scheduled for even when a newer one is
// current.
asio::awaitable<void> stop_later(App& app, std::shared_ptr<AudioCheckRoute> record, std::chrono::milliseconds after) {
    co_await pause(after);
    co_await halt_audio_check(app, record);
}

}  // namespace

AudioCheckRoute::AudioCheckRoute() {
    record.with([](AudioCheckRecord& r) {
        r.active = true;
        r.probe = AudioCheckProbe{true, false, false, false};
        r.level = 0.0;
    });
}

AudioRoute::Delivery AudioCheckRoute::deliver(std::string_view, std::optional<double> level) {
    return record.with([&](AudioCheckRecord& r) {
        if (!r.active) return Delivery::ended;
        r.probe.received = true;
        if (level) {
            r.level = *level;
            // Detection sticks: levels 0.001, 0.02 and 0.001 leave it true, while the level falls
            // back to 0.001.
            r.probe.detected = r.probe.detected || *level >= k_detect_level;
        }
        r.last_audio_at = Clock::now();
        return Delivery::held;
    });
}

bool AudioCheckRoute::live() {
    return record.with([](AudioCheckRecord& r) { return r.active; });
}

void AudioCheckRoute::keep_helper(std::shared_ptr<support::ChildProcess> helper) {
    record.with([&](AudioCheckRecord& r) { r.system_audio_process = std::move(helper); });
}

void AudioCheckRoute::capture_lost(const std::string&, const char*) {
    record.with([](AudioCheckRecord& r) {
        if (!r.active) return;
        r.probe.failed = true;
        r.probe.active = false;
        r.active = false;
    });
}

void AudioCheckRoute::capture_ended() {
    record.with([](AudioCheckRecord& r) {
        // An end while still active was not asked for and counts as a failure; after a halt it is
        // the expected end.
        if (r.active) {
            r.probe.active = false;
            r.probe.failed = true;
        }
        r.capture_ended = true;
    });
}

asio::awaitable<std::optional<std::string>> halt_audio_check(App& app, std::shared_ptr<AudioCheckRoute> record) {
    auto helper = record->record.with([](AudioCheckRecord& r) {
        r.active = false;
        r.probe.active = false;
        r.level = 0.0;
        // Taken out under the record's lock, so when a page's stop and the automatic stop overlap,
        // only one of them kills and reaps the helper.
        return std::exchange(r.system_audio_process, nullptr);
    });
    if (helper) {
        auto reap = [helper] {
            if (!helper->has_exited()) helper->kill();
            helper->wait();
        };
        // Waiting for a process blocks, so it runs on the blocking pool.
        co_await app.runtime().run_blocking(std::move(reap));
    }
    for (int i = 0; i < k_end_checks; ++i) {
        if (record->record.with([](AudioCheckRecord& r) { return r.capture_ended; })) co_return std::nullopt;
        co_await pause(k_end_check_interval);
    }
    co_return std::string("audio_check_stop_pending");
}

asio::awaitable<std::optional<std::string>> cancel_audio_check(App& app) {
    auto record = app.state<AudioCheckState>().current.with(
        [](std::optional<ActiveAudioCheck>& c) { return c ? c->check : nullptr; });
    if (!record) co_return std::nullopt;
    co_return co_await halt_audio_check(app, record);
}

asio::awaitable<void> start_audio_check(App& app, std::string id, std::string source) {
    auto& state = app.state<AudioCheckState>();
    // Serializes starts; otherwise two of them could cancel the same old check and both open a
    // capture.
    co_await state.start_lock.lock();
    support::AsyncLockGuard held(state.start_lock);

    if (source != "mic" && source != "system") throw CommandError("invalid_audio_source");
    if (state.session_live && state.session_live()) throw CommandError("session_already_active");
    // The old capture must have ended first; if it does not in time, this start fails and the old
    // check stays current.
    if (auto error = co_await cancel_audio_check(app)) throw CommandError(*error);

    auto record = std::make_shared<AudioCheckRoute>();
    state.current.with([&](std::optional<ActiveAudioCheck>& c) { c = ActiveAudioCheck{id, record}; });
    const auto error = source == "system" ? start_system_audio_process(app, record) : start_mic_capture(app, record);
    if (error) {
        record->record.with([](AudioCheckRecord& r) {
            r.probe.failed = true;
            r.probe.active = false;
            r.active = false;
            // No capture will report its end after a failed start; without this the next start
            // would wait out all the checks and fail with audio_check_stop_pending.
            r.capture_ended = true;
        });
        throw CommandError(*error);
    }
    asio::co_spawn(app.runtime().io(), stop_later(app, record, state.auto_stop), asio::detached);
}

nlohmann::ordered_json audio_check_status(App& app, const std::string& id) {
    return app.state<AudioCheckState>().current.with([&](std::optional<ActiveAudioCheck>& c) {
        if (!c) throw CommandError("audio_check_not_found");
        if (c->id != id) throw CommandError("audio_check_replaced");
        return c->check->record.with([](AudioCheckRecord& r) {
            const bool fresh = r.last_audio_at && Clock::now() - *r.last_audio_at <= k_level_freshness;
            nlohmann::ordered_json status;
            status["active"] = r.probe.active;
            status["received"] = r.probe.received;
            status["detected"] = r.probe.detected;
            // A level last updated over 700 ms ago reads as 0, so a stalled capture does not show
            // a frozen meter.
            status["level"] = fresh ? r.level : 0.0;
            status["failed"] = r.probe.failed;
            return status;
        });
    });
}

asio::awaitable<void> stop_audio_check(App& app, std::string id) {
    auto record = app.state<AudioCheckState>().current.with([&](std::optional<ActiveAudioCheck>& c) {
        // An unknown or replaced id yields null, so a late stop cannot end a newer check.
        return c && c->id == id ? c->check : nullptr;
    });
    if (!record) co_return;
    if (auto error = co_await halt_audio_check(app, record)) throw CommandError(*error);
}

}  // namespace vorn::capture
