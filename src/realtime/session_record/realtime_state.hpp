#pragma once

#include "realtime/session_record/listen_request_record.hpp"
#include "realtime/session_record/transcript_record.hpp"
#include "realtime/session_record/writer_channel.hpp"
#include "support/child_process.hpp"
#include "support/guarded.hpp"
#include "support/http.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::realtime {

using Instant = std::chrono::steady_clock::time_point;


// The latest timings, sent as "realtime:debug-metrics".
struct AnswerMetrics {
    std::optional<std::uint64_t> stt_ms;
    std::optional<std::uint64_t> first_token_ms;
    std::optional<std::uint64_t> total_answer_ms;
    std::uint64_t updated_at = 0;  // milliseconds since the epoch
};

// Everything a live listening session knows. Default-constructed, every field
// has its idle value; a stop puts the whole record back to that.
struct RealtimeSession {
    // Connection and control
    std::optional<WriterSender> writer;  // its identity is the connection's
    bool active = false;
    bool paused = false;
    bool capture_failed = false;
    bool capture_ended = false;
    std::shared_ptr<support::ChildProcess> system_audio_process;  // the running system-audio helper
    std::optional<std::string> token;
    std::optional<std::string> reservation_id;
    std::uint64_t session_total_tokens = 0;
    std::uint64_t turn_epoch = 0;

    // Context and configuration
    std::string context_json;
    std::string instructions;
    std::optional<std::string> document_context;
    std::vector<std::string> transcription_languages;
    std::uint32_t max_output_tokens = 0;

    // Answer in progress
    std::string answer_text;
    std::optional<std::string> current_question;
    bool answer_started = false;
    bool response_in_flight = false;
    bool turn_request_in_flight = false;
    std::optional<Instant> last_response_delta_at;
    std::optional<Instant> response_requested_at;
    AnswerMetrics metrics;

    // Transcript
    LiveTranscript live_transcript;
    TurnCollector turn_collector;
    std::deque<std::string> recent_transcript_lines;
    ConversationItemRegistry item_registry;
    bool transcript_final_since_delta = false;
    std::optional<Instant> last_transcript_at;
    std::optional<Instant> last_audio_at;

    // Requests
    ListenRequestQueue requests;

    // Whether `sender` is the current connection's.
    bool is_current(const WriterSender& sender) const { return writer && writer->same_channel(sender); }
};

// The live listening session's record, behind one mutex: registered once at
// setup.
struct RealtimeState {
    static constexpr std::string_view k_name = "RealtimeState";
    support::Guarded<RealtimeSession> session;
    // Counts the stops, outside the record a stop resets: a start that sees it
    // move while it waits (credential, connection) ends instead of going live.
    std::atomic<std::uint64_t> stops{0};
    // The requests of the starts under way (token check, credential): a stop
    // cancels them, so a start never outwaits the stop of a silent server.
    support::Guarded<std::vector<std::weak_ptr<support::http::CancelToken>>> starting;
};

}  // namespace vorn::realtime
