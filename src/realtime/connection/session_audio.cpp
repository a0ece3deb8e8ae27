/*
 * Carries captured audio blocks onto the listening session's connection and notes in the session
 * record how the capture fares. The two methods that send, for a block and for a lost capture,
 * copy the sender out of the record in one short `with` call and use it after that call has
 * returned. A lost capture is flagged first and then closes the connection, so the connection's
 * end finds the flag set. The audio check gets a callback that reads the same record's `active`
 * flag.
 */
#include "realtime/connection/session_audio.hpp"

#include "capture/audio_check_state.hpp"
#include "core/app.hpp"
#include "realtime/connection/audio_commands.hpp"
#include "support/log.hpp"

#include <chrono>
#include <cmath>

namespace vorn::realtime {
namespace {

auto log() { return support::logger("vorn::realtime"); }

// Only the Listen window shows the level; a block arrives every 20 ms, so the
// other windows are not woken for it.
void emit_mic_level(App& app, double level) {
    // A level that is not finite goes out as null, because JSON has no number for NaN or infinity.
    app.emit_to("listen", "realtime:mic-level", std::isfinite(level) ? nlohmann::ordered_json(level) : nlohmann::ordered_json());
}

}  // namespace

capture::AudioRoute::Delivery SessionAudioRoute::deliver(std::string_view pcm16, std::optional<double> level) {
    std::optional<WriterSender> writer;
    // The order of the checks picks the answer: an ended session wins over a paused one, and a
    // paused one over a missing writer.
    const Delivery delivery = m_record->session.with([&](RealtimeSession& s) {
        if (!s.active) return Delivery::ended;
        if (s.paused) return Delivery::held;
        if (!s.writer) return Delivery::unconnected;
        writer = s.writer;
        // Moves only for a block that is about to be sent, so held blocks leave it alone; a send
        // that then fails has still moved it.
        s.last_audio_at = std::chrono::steady_clock::now();
        return Delivery::sent;
    });
    if (!writer) return delivery;
    if (level) emit_mic_level(m_app, *level);
    try {
        writer->send_text(audio_append_message_for_pcm(pcm16));
    } catch (const std::exception&) {
        return Delivery::send_failed;
    }
    return Delivery::sent;
}

bool SessionAudioRoute::live() {
    return m_record->session.with([](RealtimeSession& s) { return s.active; });
}

void SessionAudioRoute::keep_helper(std::shared_ptr<support::ChildProcess> helper) {
    m_record->session.with([&](RealtimeSession& s) { s.system_audio_process = std::move(helper); });
}

void SessionAudioRoute::capture_lost(const std::string& warning, const char* event) {
    struct Seen {
        bool active = false;
        std::optional<WriterSender> writer;
    };
    // The flag is set even when the session is no longer active. It must be set before the close
    // message goes out, because end_connection reads it to leave out
    // "realtime:transport-interrupted".
    const Seen seen = m_record->session.with([](RealtimeSession& s) {
        s.capture_failed = true;
        return Seen{s.active, s.writer};
    });
    if (!seen.active) return;
    log()->warn("{}", warning);
    m_app.emit(event);
    if (!seen.writer) return;
    try {
        seen.writer->send(support::websocket::Message{support::websocket::Kind::close, {}});
    } catch (const std::exception&) {
        // The connection is already going.
    }
}

void SessionAudioRoute::capture_ended() {
    m_record->session.with([](RealtimeSession& s) { s.capture_ended = true; });
}

void connect_audio_check(App& app) {
    // The callback keeps a reference to `app`, which must therefore outlive it, and looks at the
    // record afresh on each call.
    app.state<capture::AudioCheckState>().session_live = [&app] {
        return app.state<RealtimeState>().session.with([](RealtimeSession& s) { return s.active; });
    };
}

}  // namespace vorn::realtime
