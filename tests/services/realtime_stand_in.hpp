#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorn::test_services {

// One speech turn, played when audio is appended: speech started, speech
// stopped, committed, the transcription deltas, then the completed text (or
// a failed transcription).
struct RealtimeTurn {
    std::vector<std::string> deltas;
    std::string transcript;
    bool fail = false;
};

// The answer to one "response.create": created, text deltas, done with usage.
struct RealtimeResponse {
    std::vector<std::string> deltas;
    std::int64_t total_tokens = 0;
    std::string status = "completed";
};

enum class PongMode { answer, none, wrong_payload };

// A spoken answer on the page's voice road: created, transcript deltas with
// Base64 PCM16 24 kHz audio deltas, transcript done, the output item done (a
// message, then an "end_interview" call when asked), done with the usage.
// A held answer stops before its end until the client sends "response.cancel".
struct VoiceResponse {
    std::vector<std::string> transcript;
    std::size_t audio_chunks = 2;
    bool end_call = false;
    std::int64_t total_tokens = 0;
    bool hold = false;
};

// Faults of one connection, by the order connections arrive.
struct ConnectionFaults {
    std::optional<nlohmann::json> error_after_update;
    std::optional<std::size_t> close_after;
    std::optional<std::size_t> drop_after;
};

// What the stand-in does on its next connections.
struct RealtimeScript {
    std::vector<RealtimeTurn> turns;          // in order, one per burst of appended audio
    // With a value, turns are paced: the next one plays on the first appended
    // block at least this long after the last one (the first: after the
    // connection opened), as a speaker who talks every so often.
    std::chrono::milliseconds turn_every{0};
    std::vector<RealtimeResponse> responses;  // in order; the last one repeats
    std::optional<nlohmann::json> error_after_update;  // an "error" event sent right after "session.updated"
    PongMode pong = PongMode::answer;
    bool stall_reads = false;                // after "session.created", read nothing more
    std::optional<std::size_t> close_after;  // after this many frames received, close (no code)
    std::optional<std::size_t> drop_after;   // after this many frames received, drop the TCP connection
    std::vector<ConnectionFaults> connections;  // these replace the three faults above, per connection

    // The voice road (a page's connection, the secret in its subprotocol):
    // every "response.create", and every speech turn of a session that asked
    // for `create_response`, plays the next of these; server voice activity
    // is emulated after `appends_per_turn` appended blocks.
    std::vector<VoiceResponse> voice_responses;
    std::vector<RealtimeTurn> voice_turns;  // the user's answers, in order
    std::size_t appends_per_turn = 4;
    // Above 0, only appended blocks louder than this RMS (in PCM16 sample
    // units) count towards a turn: the turn waits for the speaker's sound,
    // however long the capture takes to deliver it.
    double sound_level = 0.0;

    // One question, one answer; on the voice road a short practice: a
    // greeting with a question, one answer, a goodbye with the end marker.
    static RealtimeScript standard();
};

// A received frame: "text", "binary", "ping", "pong" or "close", with its payload.
struct RealtimeFrame {
    std::string kind;
    std::string data;
};

// The realtime provider's stand-in behind "/v1/realtime": the WebSocket
// upgrade with the Authorization check, and the events of a scripted
// conversation. Every frame received is recorded, in order.
class RealtimeStandIn {
public:
    static constexpr const char* k_default_secret = "test-realtime-secret";
    // The built-in mint hands out this prefix and a number; while the secret
    // is the default one, such a secret opens the socket too, so the app's own
    // start (mint, then connect) reaches the stand-in unscripted.
    static constexpr const char* k_minted_secret_prefix = "test-client-secret-";
    bool accepts(const std::optional<std::string>& authorization) const;

    void set_script(RealtimeScript script);
    RealtimeScript script() const;
    void set_valid_secret(std::string secret);
    std::string valid_secret() const;

    std::vector<RealtimeFrame> frames() const;
    // The "type" member of every text frame received, in order.
    std::vector<std::string> received_types() const;
    bool wait_for_type(const std::string& type, std::size_t n, std::chrono::milliseconds limit) const;
    std::size_t connections() const;
    // Whether a page's secret opens the voice road: as `accepts` takes it in a header.
    bool accepts_page_secret(const std::string& secret) const;
    void reset();  // the standard script and secret again, nothing recorded

    // For the socket code.
    void record(RealtimeFrame frame);
    std::size_t count_connection();  // the connection's index, from 0

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    RealtimeScript m_script = RealtimeScript::standard();
    std::string m_secret = k_default_secret;
    std::vector<RealtimeFrame> m_frames;
    std::size_t m_connections = 0;
};

// The control API's form of a script: {"turns": [{"deltas": [...],
// "transcript": "...", "fail": false}], "turnEveryMs": 0, "responses": [{"deltas": [...],
// "totalTokens": 42, "status": "completed"}], "errorAfterUpdate": {...},
// "pong": "answer" | "none" | "wrong", "stallReads": false, "closeAfter": n,
// "dropAfter": n, "connections": [{"errorAfterUpdate", "closeAfter",
// "dropAfter"}], "voice": {"appendsPerTurn": 4, "soundLevel": 0, "responses": [{"transcript":
// [...], "audioChunks": 2, "endCall": false, "totalTokens": 120, "hold":
// false}]}}. Missing members keep the standard script's values.
RealtimeScript realtime_script_from_json(const nlohmann::json& spec);

}  // namespace vorn::test_services
