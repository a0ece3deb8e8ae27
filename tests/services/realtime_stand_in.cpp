/*
 * Keeps the state that the socket code and the tests share: the script, the accepted secret, the
 * received frames and the connection count. One mutex guards the four, and the getters return
 * copies, so a caller can work on its copy without the lock. The socket side counts its connection
 * and records what arrives; each recorded frame wakes the tests that wait for an event type. A
 * script comes from the standard one, from a caller, or from JSON laid over the standard one, and
 * a reset puts the standard script and the default secret back.
 */
#include "services/realtime_stand_in.hpp"

#include <algorithm>
#include <cstdint>

namespace vorn::test_services {

RealtimeScript RealtimeScript::standard() {
    RealtimeScript s;
    s.turns = {{{"What is your", " greatest strength?"}, "What is your greatest strength?", false}};
    s.responses = {{{"I solve", " hard problems."}, 42, "completed"}};
    // The third value of an entry is `end_call`, false in both: the goodbye signals the end by the
    // marker in its spoken text, not by a separate call item.
    s.voice_responses = {
        {{"Hello, thanks for joining.", " Tell me about a recent project."}, 2, false, 180, false},
        {{"Thank you, that is all for today.", " The practice is over. end_interview()"}, 2, false, 240, false},
    };
    s.voice_turns = {{{"I built", " a search service."}, "I built a search service.", false}};
    return s;
}

void RealtimeStandIn::set_script(RealtimeScript script) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

// The copy is made under the lock, so the caller can go on using it while another thread sets a
// new script.
RealtimeScript RealtimeStandIn::script() const {
    std::lock_guard lock(m_mutex);
    return m_script;
}

void RealtimeStandIn::set_valid_secret(std::string secret) {
    std::lock_guard lock(m_mutex);
    m_secret = std::move(secret);
}

std::string RealtimeStandIn::valid_secret() const {
    std::lock_guard lock(m_mutex);
    return m_secret;
}

bool RealtimeStandIn::accepts(const std::optional<std::string>& authorization) const {
    if (!authorization) return false;
    // valid_secret locks m_mutex itself and the mutex is not recursive, so this method must not
    // hold the lock here. The copy also keeps the checks below on one and the same secret.
    const std::string secret = valid_secret();
    if (*authorization == "Bearer " + secret) return true;
    // Once a test sets a secret of its own, minted ones stop working and an exact match is
    // required.
    if (secret != k_default_secret) return false;
    const std::string minted = std::string("Bearer ") + k_minted_secret_prefix;
    // The bare prefix is refused here because all_of is true for an empty range. So "Bearer
    // test-client-secret-12" passes, while the same text without a number or ending in "1a" does
    // not.
    if (!authorization->starts_with(minted) || authorization->size() == minted.size()) return false;
    return std::all_of(authorization->begin() + static_cast<std::ptrdiff_t>(minted.size()), authorization->end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<RealtimeFrame> RealtimeStandIn::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

namespace {
// Gives "" for a frame that is not text, is not a JSON object or has no string "type". It takes no
// lock, so callers may use it while they hold m_mutex.
std::string type_of(const RealtimeFrame& frame) {
    if (frame.kind != "text") return {};
    // With exceptions off, malformed text gives a discarded value, which fails the object test
    // below instead of throwing.
    auto j = nlohmann::json::parse(frame.data, nullptr, false);
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) return {};
    return j["type"].get<std::string>();
}
}  // namespace

// Frames without a type are left out, so positions in this list need not match those in
// `frames()`.
std::vector<std::string> RealtimeStandIn::received_types() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& f : m_frames)
        if (auto t = type_of(f); !t.empty()) out.push_back(std::move(t));
    return out;
}

bool RealtimeStandIn::wait_for_type(const std::string& type, std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    // The count starts from the first recorded frame at each wake-up, so frames that came before
    // the call count too. With n = 0 the wait ends at once; false means the limit passed with
    // fewer than n.
    return m_arrived.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(m_frames.begin(), m_frames.end(),
                                                      [&](const RealtimeFrame& f) { return type_of(f) == type; })) >= n;
    });
}

std::size_t RealtimeStandIn::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void RealtimeStandIn::reset() {
    std::lock_guard lock(m_mutex);
    m_script = RealtimeScript::standard();
    m_secret = k_default_secret;
    m_frames.clear();
    m_connections = 0;
}

void RealtimeStandIn::record(RealtimeFrame frame) {
    std::lock_guard lock(m_mutex);
    m_frames.push_back(std::move(frame));
    // Without this wake-up a waiting test would notice the frame only at its time limit.
    m_arrived.notify_all();
}

std::size_t RealtimeStandIn::count_connection() {
    std::lock_guard lock(m_mutex);
    // The value before the increment is the index: the first connection gets 0, and connections()
    // then reports 1.
    return m_connections++;
}

bool RealtimeStandIn::accepts_page_secret(const std::string& secret) const {
    return accepts(std::optional<std::string>("Bearer " + secret));
}

RealtimeScript realtime_script_from_json(const nlohmann::json& spec) {
    // Starting from the standard script is what lets a spec name just the parts it changes.
    RealtimeScript s = RealtimeScript::standard();
    if (!spec.is_object()) throw std::invalid_argument("a realtime script is a JSON object");
    if (spec.contains("turns")) {
        // A given list replaces the standard one instead of adding to it, so an empty array leaves
        // no turns.
        s.turns.clear();
        for (const auto& t : spec.at("turns")) {
            RealtimeTurn turn;
            turn.deltas = t.value("deltas", std::vector<std::string>{});
            turn.transcript = t.value("transcript", std::string());
            turn.fail = t.value("fail", false);
            s.turns.push_back(std::move(turn));
        }
    }
    if (spec.contains("turnEveryMs")) {
        const auto every = spec.at("turnEveryMs").get<std::int64_t>();
        if (every < 0) throw std::invalid_argument("turnEveryMs is not negative");
        s.turn_every = std::chrono::milliseconds(every);
    }
    if (spec.contains("responses")) {
        s.responses.clear();
        for (const auto& r : spec.at("responses")) {
            RealtimeResponse response;
            response.deltas = r.value("deltas", std::vector<std::string>{});
            response.total_tokens = r.value("totalTokens", std::int64_t{0});
            response.status = r.value("status", std::string("completed"));
            s.responses.push_back(std::move(response));
        }
    }
    if (spec.contains("errorAfterUpdate")) s.error_after_update = spec.at("errorAfterUpdate");
    const std::string pong = spec.value("pong", std::string("answer"));
    // A missing "pong" was read as "answer", which is already the script's default, so that case
    // needs no assignment.
    if (pong == "none") s.pong = PongMode::none;
    else if (pong == "wrong") s.pong = PongMode::wrong_payload;
    else if (pong != "answer") throw std::invalid_argument("pong is answer, none or wrong");
    s.stall_reads = spec.value("stallReads", false);
    if (spec.contains("closeAfter")) s.close_after = spec.at("closeAfter").get<std::size_t>();
    if (spec.contains("dropAfter")) s.drop_after = spec.at("dropAfter").get<std::size_t>();
    if (spec.contains("connections")) {
        // The standard script has no entries here, so entry 0 of the spec belongs to connection 0.
        for (const auto& c : spec.at("connections")) {
            ConnectionFaults faults;
            if (c.contains("errorAfterUpdate")) faults.error_after_update = c.at("errorAfterUpdate");
            if (c.contains("closeAfter")) faults.close_after = c.at("closeAfter").get<std::size_t>();
            if (c.contains("dropAfter")) faults.drop_after = c.at("dropAfter").get<std::size_t>();
            s.connections.push_back(std::move(faults));
        }
    }
    if (spec.contains("voice")) {
        const auto& voice = spec.at("voice");
        // The fallback is the value already in the script, so a "voice" object with nothing but
        // "turns" keeps the pace and the sound level.
        s.appends_per_turn = voice.value("appendsPerTurn", s.appends_per_turn);
        if (s.appends_per_turn == 0) throw std::invalid_argument("appendsPerTurn is at least 1");
        s.sound_level = voice.value("soundLevel", s.sound_level);
        if (voice.contains("turns")) {
            s.voice_turns.clear();
            for (const auto& t : voice.at("turns")) {
                RealtimeTurn turn;
                turn.deltas = t.value("deltas", std::vector<std::string>{});
                turn.transcript = t.value("transcript", std::string());
                turn.fail = t.value("fail", false);
                s.voice_turns.push_back(std::move(turn));
            }
        }
        if (voice.contains("responses")) {
            s.voice_responses.clear();
            for (const auto& r : voice.at("responses")) {
                VoiceResponse response;
                response.transcript = r.value("transcript", std::vector<std::string>{});
                response.audio_chunks = r.value("audioChunks", std::size_t{2});
                response.end_call = r.value("endCall", false);
                response.total_tokens = r.value("totalTokens", std::int64_t{0});
                response.hold = r.value("hold", false);
                s.voice_responses.push_back(std::move(response));
            }
        }
    }
    return s;
}

}  // namespace vorn::test_services
