#include "capture/audio_check.hpp"

#include "core/app.hpp"
#include "capture/mic_capture.hpp"
#include "capture/system_audio.hpp"
#include "core/command_error.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::capture {
namespace {

namespace asio = boost::asio;
using realtime::RealtimeSession;
using Clock = std::chrono::steady_clock;
constexpr int k_end_checks = 100;
constexpr auto k_end_check_interval = std::chrono::milliseconds(20);
constexpr auto k_level_freshness = std::chrono::milliseconds(700);

std::shared_ptr<realtime::RealtimeState> new_check_record() {
    auto record = std::make_shared<realtime::RealtimeState>();
    record->session.with([](RealtimeSession& s) {
        s.active = true;
        s.probe = realtime::AudioCheckProbe{true, false, false, false};
        s.probe_level = 0.0;
    });
    return record;
}

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> stop_later(App& app, std::shared_ptr<realtime::RealtimeState> record, std::chrono::milliseconds after) {
    co_await pause(after);
    co_await halt_audio_check(app, record);
}

}  // namespace

asio::awaitable<std::optional<std::string>> halt_audio_check(App& app, std::shared_ptr<realtime::RealtimeState> record) {
    auto helper = record->session.with([](RealtimeSession& s) {
        s.active = false;
        if (s.probe) {
            s.probe->active = false;
            s.probe_level = 0.0;
        }
        return std::exchange(s.system_audio_process, nullptr);
    });
    if (helper) {
        auto reap = [helper] {
            if (!helper->has_exited()) helper->kill();
            helper->wait();
        };
        co_await app.runtime().run_blocking(std::move(reap));
    }
    for (int i = 0; i < k_end_checks; ++i) {
        if (record->session.with([](RealtimeSession& s) { return s.capture_ended; })) co_return std::nullopt;
        co_await pause(k_end_check_interval);
    }
    co_return std::string("audio_check_stop_pending");
}

asio::awaitable<std::optional<std::string>> cancel_audio_check(App& app) {
    auto record = app.state<AudioCheckState>().current.with(
        [](std::optional<ActiveAudioCheck>& c) { return c ? c->session : nullptr; });
    if (!record) co_return std::nullopt;
    co_return co_await halt_audio_check(app, record);
}

asio::awaitable<void> start_audio_check(App& app, std::string id, std::string source) {
    auto& state = app.state<AudioCheckState>();
    co_await state.start_lock.lock();
    support::AsyncLockGuard held(state.start_lock);

    if (source != "mic" && source != "system") throw CommandError("invalid_audio_source");
    if (app.state<realtime::RealtimeState>().session.with([](RealtimeSession& s) { return s.active; }))
        throw CommandError("session_already_active");
    if (auto error = co_await cancel_audio_check(app)) throw CommandError(*error);

    auto record = new_check_record();
    state.current.with([&](std::optional<ActiveAudioCheck>& c) { c = ActiveAudioCheck{id, record}; });
    const auto error = source == "system" ? start_system_audio_process(app, record) : start_mic_capture(app, record);
    if (error) {
        record->session.with([](RealtimeSession& s) {
            s.probe->failed = true;
            s.probe->active = false;
            s.active = false;
            s.capture_ended = true;
        });
        throw CommandError(*error);
    }
    asio::co_spawn(app.runtime().io(), stop_later(app, record, state.auto_stop), asio::detached);
}

nlohmann::ordered_json audio_check_status(App& app, const std::string& id) {
    return app.state<AudioCheckState>().current.with([&](std::optional<ActiveAudioCheck>& c) {
        if (!c) throw CommandError("audio_check_not_found");
        if (c->id != id) throw CommandError("audio_check_replaced");
        return c->session->session.with([](RealtimeSession& s) {
            if (!s.probe) throw CommandError("audio_check_not_found");
            const bool fresh = s.last_audio_at && Clock::now() - *s.last_audio_at <= k_level_freshness;
            nlohmann::ordered_json status;
            status["active"] = s.probe->active;
            status["received"] = s.probe->received;
            status["detected"] = s.probe->detected;
            status["level"] = fresh ? s.probe_level : 0.0;
            status["failed"] = s.probe->failed;
            return status;
        });
    });
}

asio::awaitable<void> stop_audio_check(App& app, std::string id) {
    auto record = app.state<AudioCheckState>().current.with([&](std::optional<ActiveAudioCheck>& c) {
        return c && c->id == id ? c->session : nullptr;
    });
    if (!record) co_return;
    if (auto error = co_await halt_audio_check(app, record)) throw CommandError(*error);
}

}  // namespace vorn::capture
