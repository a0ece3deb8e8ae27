/*
 * Feeds microphone audio to the realtime service and handles pausing and resuming it. Chunks
 * become JSON messages queued on the session's writer, and the paused flag decides whether they
 * are sent or dropped. A pause also settles what was under way, such as the speech turn, the
 * running generation and the visible answer, so that resuming only has to lift the flag. The
 * commands run these steps inside the session's with().
 */
#include "realtime/connection/audio_commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "realtime/answers/answer_events.hpp"
#include "realtime/answers/listen_request.hpp"
#include "realtime/connection/transcript.hpp"
#include "core/command_error.hpp"
#include "support/base64.hpp"

#include <nlohmann/json.hpp>

namespace vorn::realtime {
namespace {

using json = nlohmann::json;

// Writes JSON on one line without spaces. Invalid UTF-8 is replaced, where the library's default
// would throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void send_ignoring_failure(const WriterSender& sender, const char* type) {
    try {
        sender.send_text(compact(json{{"type", type}}));
    } catch (const CommandError&) {
        // the writer task has ended; the pause goes on without it
    }
}

}  // namespace

std::string audio_append_message(std::string_view audio_base64) {
    return compact(json{{"type", "input_audio_buffer.append"}, {"audio", audio_base64}});
}

std::string audio_append_message_for_pcm(std::string_view pcm16) {
    // What audio_append_message writes: the keys in order, Base64 needs no escapes.
    static constexpr std::string_view k_head = R"({"audio":")";
    static constexpr std::string_view k_tail = R"(","type":"input_audio_buffer.append"})";
    std::string out;
    // The exact length is reserved first so that the three appends do not reallocate.
    out.reserve(k_head.size() + support::base64_size(pcm16.size()) + k_tail.size());
    out += k_head;
    support::base64_append(out, pcm16);
    out += k_tail;
    return out;
}

void send_audio_chunk(RealtimeSession& s, const std::string& audio_base64) {
    if (!s.active || s.paused) return;
    // Stamped before the writer is checked, so a chunk that then fails still counts. The stt_ms
    // metric is measured from this moment.
    s.last_audio_at = std::chrono::steady_clock::now();
    if (!s.writer) throw CommandError("No active WebSocket");
    s.writer->send_text(audio_append_message(audio_base64));
}

void pause_realtime_session(App& app, RealtimeSession& s) {
    s.paused = true;
    flush_transcript_segments(s.turn_collector);

    // Has to be read before the flag is cleared just below; it decides at the end whether an
    // interruption is reported.
    const bool detection_cut_off = s.turn_request_in_flight && s.requests.active_request_id.has_value();
    s.turn_request_in_flight = false;
    ++s.turn_epoch;

    // The false marks the generation as not completed. Without a running one there is no request
    // to report.
    if (auto request = finish_active_generation(s.requests, false)) emit_request_updated(app, *request);

    if (s.writer) {
        // The cancel is sent only for a response in flight, whereas the buffer is cleared on each
        // pause with a writer.
        if (s.response_in_flight) send_ignoring_failure(*s.writer, "response.cancel");
        send_ignoring_failure(*s.writer, "input_audio_buffer.clear");
    }
    s.response_in_flight = false;
    s.response_requested_at.reset();

    // One interruption event covers both cases. If no detection was cut off and no answer had
    // started, none is sent.
    if (detection_cut_off || s.answer_started) {
        s.answer_started = false;
        s.answer_text.clear();
        emit_answer_interrupted(app);
    }
}

// Chunks dropped during the pause are not sent again.
void resume_realtime_session(RealtimeSession& s) { s.paused = false; }

void register_audio_commands(CommandTable& table) {
    table.sync("send_audio_chunk", [](CommandCall& call) -> CommandValue {
        const std::string& audio = call.args.string("audioBase64");
        call.app.state<RealtimeState>().session.with([&](RealtimeSession& s) { send_audio_chunk(s, audio); });
        return nullptr;
    });
    table.sync("pause_realtime_session", [](CommandCall& call) -> CommandValue {
        call.app.state<RealtimeState>().session.with([&](RealtimeSession& s) { pause_realtime_session(call.app, s); });
        return nullptr;
    });
    table.sync("resume_realtime_session", [](CommandCall& call) -> CommandValue {
        call.app.state<RealtimeState>().session.with([](RealtimeSession& s) { resume_realtime_session(s); });
        return nullptr;
    });
}

}  // namespace vorn::realtime
