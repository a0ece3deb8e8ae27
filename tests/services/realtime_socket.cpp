// The stand-in's WebSocket side, framed by hand: faults such as a missing or
// wrong pong need control over every frame, which a library answers itself.
#include "services/realtime_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace vorn::test_services {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The values are the WebSocket wire opcodes, so the low four bits of a frame's first byte cast
// straight to one.
enum Opcode : unsigned char { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The handshake proof from RFC 6455: SHA-1 over the key and a fixed GUID, then Base64. The 20-byte
// digest gives 28 characters; the buffer's extra byte is for the NUL that EVP_EncodeBlock adds.
std::string accept_key(const std::string& key) {
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
}

std::string http_reply(int status, const std::string& reason, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Builds one complete frame: 0x80 marks it as final, and the mask bit stays clear because a server
// sends unmasked. A payload of 125 bytes has a one-byte length; 300 bytes become 126, 0x01, 0x2C;
// above 65535 the length takes eight bytes, high byte first.
std::string frame(Opcode op, std::string_view payload) {
    std::string out;
    out += static_cast<char>(0x80 | op);
    if (payload.size() < 126) {
        out += static_cast<char>(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>((payload.size() >> 8) & 0xFF);
        out += static_cast<char>(payload.size() & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((payload.size() >> shift) & 0xFF);
    }
    out += payload;
    return out;
}

// One block of a 440 Hz tone, 100 ms of PCM16 at 24 kHz, as Base64.
std::string tone_block() {
    std::string pcm;
    // 2400 samples hold exactly 44 periods of the tone, so blocks played back to back join without
    // a jump. They make 4800 bytes, which is 6400 Base64 characters with no padding.
    for (int i = 0; i < 2400; ++i) {
        const auto v = static_cast<std::int16_t>(6000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 24000.0));
        // Low byte first, the order in which pcm16_rms reads samples back.
        pcm += static_cast<char>(v & 0xFF);
        pcm += static_cast<char>((v >> 8) & 0xFF);
    }
    std::string out(4 * ((pcm.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(pcm.data()), static_cast<int>(pcm.size()));
    // Cuts off the terminating NUL that the buffer had room for.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The RMS of a Base64 PCM16 block in sample units; 0 for one that does not decode.
double pcm16_rms(const std::string& base64) {
    std::string pcm(3 * (base64.size() / 4), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(pcm.data()),
                                  reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    // EVP_DecodeBlock returns -1 on bad input, and fewer than two bytes hold no sample.
    if (n < 2) return 0.0;
    // EVP_DecodeBlock counts the padding's zero bytes too.
    std::size_t size = static_cast<std::size_t>(n);
    // "AAA=" decodes to a count of 3, of which one byte is padding; two real bytes remain, so one
    // sample.
    if (base64.ends_with("==")) size -= 2;
    else if (base64.ends_with("=")) size -= 1;
    const std::size_t samples = size / 2;
    double sum = 0.0;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto lo = static_cast<unsigned char>(pcm[2 * i]);
        const auto hi = static_cast<unsigned char>(pcm[2 * i + 1]);
        // Going through uint16 to int16 restores the sign: the bytes 0xFF 0xFF give -1, not 65535.
        const double v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        sum += v * v;
    }
    return samples == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(samples));
}

// One accepted connection after the handshake. run() reads frames and passes them through record,
// counted and then handle, which answers with scripted events; everything happens in that one
// coroutine, so the members need no lock. The script is a copy of its own, so per-connection
// changes stay here.
class Session {
public:
    Session(RealtimeStandIn& stand_in, tcp::socket socket, std::string leftover, bool voice, std::size_t index)
        : m_stand_in(stand_in), m_socket(std::move(socket)), m_pending(std::move(leftover)),
          m_script(stand_in.script()), m_voice(voice) {
        // A connection with its own entry takes all three faults from it, even those the entry
        // leaves unset; a connection past the list keeps the script's general ones.
        if (index < m_script.connections.size()) {
            const auto& faults = m_script.connections[index];
            m_script.error_after_update = faults.error_after_update;
            m_script.close_after = faults.close_after;
            m_script.drop_after = faults.drop_after;
        }
    }

    asio::awaitable<void> run() {
        json created = {{"type", "session.created"}, {"session", {{"id", "sess_1"}, {"object", "realtime.session"}}}};
        if (!co_await send_event(created)) co_return;
        // The greeting has gone out, but nothing more is read, so a client that keeps sending
        // finally fills the socket buffers and blocks. The hour stands in for no end.
        if (m_script.stall_reads) {
            asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await forever.async_wait(use_tuple);
            co_return;
        }
        // Both outlive a single frame, since a message may arrive in fragments with control frames
        // between them.
        std::string message;
        Opcode message_op = text;
        for (;;) {
            unsigned char head[2];
            if (!co_await read_exact(head, 2)) co_return;
            const bool fin = (head[0] & 0x80) != 0;
            const auto op = static_cast<Opcode>(head[0] & 0x0F);
            const bool masked = (head[1] & 0x80) != 0;
            std::uint64_t length = head[1] & 0x7F;
            // 126 and 127 are markers for a 2-byte or 8-byte length that follows, high byte first:
            // 0x01 0x2C gives 300.
            if (length >= 126) {
                unsigned char ext[8];
                const std::size_t n = length == 126 ? 2 : 8;
                if (!co_await read_exact(ext, n)) co_return;
                length = 0;
                for (std::size_t i = 0; i < n; ++i) length = (length << 8) | ext[i];
            }
            // The mask bytes are on the wire only when the mask bit is set, so they are read only
            // then; otherwise the payload follows directly.
            unsigned char mask[4] = {0, 0, 0, 0};
            if (masked && !co_await read_exact(mask, 4)) co_return;
            std::string payload(length, '\0');
            if (length > 0 && !co_await read_exact(reinterpret_cast<unsigned char*>(payload.data()), length)) co_return;
            if (masked)
                for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);

            // Control frames are dealt with at once and leave a half-collected message untouched.
            if (op == ping || op == pong || op == close) {
                if (!co_await control(op, payload)) co_return;
            } else {
                // A continuation frame keeps the text collected so far and the opcode of the first
                // fragment.
                if (op != continuation) {
                    message.clear();
                    message_op = op;
                }
                message += payload;
                if (!fin) continue;
                // Recorded before counting, so the message that triggers a scripted drop still
                // shows up in the record.
                m_stand_in.record({message_op == text ? "text" : "binary", message});
                // Counting comes before the answer: a message that reaches drop_after gets none,
                // and one that reaches close_after gets only the close frame.
                if (!co_await counted()) co_return;
                if (message_op == text && !co_await handle(message)) co_return;
            }
        }
    }

private:
    // Takes from m_pending first and reads the socket only when that runs short. Bytes beyond n
    // stay for the next call, as one read may span several frames.
    asio::awaitable<bool> read_exact(unsigned char* out, std::size_t n) {
        while (m_pending.size() < n) {
            char buf[16384];
            auto [ec, got] = co_await m_socket.async_read_some(asio::buffer(buf), use_tuple);
            if (ec) co_return false;
            m_pending.append(buf, got);
        }
        std::copy_n(m_pending.data(), n, out);
        m_pending.erase(0, n);
        co_return true;
    }

    // async_write goes on until every byte is out, so frames are not cut short unless the
    // connection fails.
    asio::awaitable<bool> write(const std::string& bytes) {
        auto [ec, n] = co_await asio::async_write(m_socket, asio::buffer(bytes), use_tuple);
        co_return !ec;
    }

    // Arguments of these coroutines are named values, never temporaries: g++ 12
    // destroys a temporary inside a co_await expression twice.
    asio::awaitable<bool> send_event(json& event) {
        // Numbered across all event kinds: session.created is event_1, and the next event,
        // whatever its type, is event_2. The caller's object is changed, hence the non-const
        // reference.
        event["event_id"] = "event_" + std::to_string(++m_events);
        const std::string bytes = frame(text, event.dump());
        co_return co_await write(bytes);
    }

    asio::awaitable<bool> send_frame(Opcode op, const std::string& payload) {
        const std::string bytes = frame(op, payload);
        co_return co_await write(bytes);
    }

    // Ends the TCP connection without sending a close frame; a caller that wants a clean close
    // must send one first.
    void drop() {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    // False when the connection ends here.
    asio::awaitable<bool> counted() {
        // Data messages, pings and pongs count, close frames do not. With drop_after 3, the third
        // one is recorded and then the socket closes.
        ++m_received;
        // Tested before close_after, so when both are reached at the same count the connection
        // drops without a close frame.
        if (m_script.drop_after && m_received >= *m_script.drop_after) {
            drop();
            co_return false;
        }
        if (m_script.close_after && m_received >= *m_script.close_after) {
            co_await send_frame(close, m_empty);
            // The loop goes on reading so that the client's own close frame can arrive and be
            // recorded, while handle() now ignores messages.
            m_closing = true;
        }
        co_return true;
    }

    asio::awaitable<bool> control(Opcode op, const std::string& payload) {
        m_stand_in.record({op == ping ? "ping" : op == pong ? "pong" : "close", payload});
        if (op == close) {
            // When this side has already sent its close, the client's close is the answer to it
            // and gets no second one.
            if (!m_closing) co_await send_frame(close, m_empty);
            drop();
            co_return false;
        }
        if (!co_await counted()) co_return false;
        // A pong needs no answer, and neither does a ping when the script wants silence; both have
        // been recorded and counted by now.
        if (op != ping || m_script.pong == PongMode::none) co_return true;
        // A correct pong must echo the ping's payload, so the fixed text is the deliberately wrong
        // one.
        const std::string answer = m_script.pong == PongMode::answer ? payload : std::string("other-payload");
        co_return co_await send_frame(pong, answer);
    }

    asio::awaitable<bool> handle(const std::string& text_message) {
        if (m_closing) co_return true;
        // With exceptions turned off, bad JSON gives a discarded value, which is not an object and
        // is therefore ignored by the next test.
        const json event = json::parse(text_message, nullptr, false);
        if (!event.is_object()) co_return true;
        const std::string type = event.value("type", std::string());
        if (m_voice) co_return co_await handle_voice(type, event);
        if (type == "session.update") {
            // Echoes the requested session back, or an empty object when none was sent.
            json updated = {{"type", "session.updated"}, {"session", event.value("session", json::object())}};
            if (!co_await send_event(updated)) co_return false;
            if (!m_script.error_after_update) co_return true;
            json error = {{"type", "error"}, {"error", *m_script.error_after_update}};
            co_return co_await send_event(error);
        } else if (type == "input_audio_buffer.append") {
            // Once the scripted turns are used up, further audio is accepted without an answer.
            if (m_turn >= m_script.turns.size()) co_return true;
            if (m_script.turn_every.count() > 0) {
                if (std::chrono::steady_clock::now() - m_last_turn < m_script.turn_every) co_return true;
                // Advances by the interval rather than to now, so lateness does not add up. With
                // 200 ms, an append at 250 ms plays a turn and sets the mark to 200, so the next
                // turn is due at 400, not 450.
                m_last_turn += m_script.turn_every;
            }
            // The index moves on before the call, and play_turn names its item from it: the first
            // turn is item_1.
            co_return co_await play_turn(m_script.turns[m_turn++]);
        } else if (type == "response.create") {
            if (m_script.responses.empty()) co_return true;
            // The last scripted response repeats: with two in the script, the third request gets
            // the second one again, but under the new id resp_3.
            const auto& r = m_script.responses[std::min(m_response, m_script.responses.size() - 1)];
            ++m_response;
            const std::string id = "resp_" + std::to_string(m_response);
            // As the provider does, the response carries the metadata it was asked with.
            json metadata = nullptr;
            if (const auto asked = event.find("response"); asked != event.end() && asked->is_object())
                if (const auto m = asked->find("metadata"); m != asked->end()) metadata = *m;
            co_return co_await play_response(r, id, metadata);
        }
        co_return true;
    }

    // The page's voice road: server voice activity after a number of
    // appended blocks, and spoken answers.
    asio::awaitable<bool> handle_voice(const std::string& type, const json& event) {
        if (type == "session.update") {
            const json session = event.value("session", json::object());
            // Each missing level falls back to an empty object, so a session without audio
            // settings simply has no detection.
            const json detection = session.value("audio", json::object()).value("input", json::object())
                                       .value("turn_detection", json::object());
            // A client may send null for turn_detection, and calling value() on null would throw,
            // hence the is_object test first. Each update sets the flag anew, so leaving the
            // setting out turns it off.
            m_create_response = detection.is_object() && detection.value("create_response", false);
            json updated = {{"type", "session.updated"}, {"session", session}};
            if (!co_await send_event(updated)) co_return false;
            if (!m_script.error_after_update) co_return true;
            json error = {{"type", "error"}, {"error", *m_script.error_after_update}};
            co_return co_await send_event(error);
        }
        if (type == "response.create") co_return co_await play_voice_response();
        if (type == "response.cancel") {
            // Only a held response can still be running, as the others are sent to their end
            // before the next message is read.
            if (!m_held) co_return true;
            const std::string id = *m_held;
            // Cleared so that play_voice_response may start the next response.
            m_held.reset();
            json done = {{"type", "response.done"},
                         {"response", {{"id", id}, {"status", "cancelled"}, {"usage", {{"total_tokens", 0}}}}}};
            co_return co_await send_event(done);
        }
        if (type == "input_audio_buffer.clear") {
            // Blocks appended before a clear no longer count towards the next turn.
            m_appends = 0;
            json cleared = {{"type", "input_audio_buffer.cleared"}};
            co_return co_await send_event(cleared);
        }
        if (type == "input_audio_buffer.append") {
            // With a level set, only louder blocks count: at 500, a block of RMS 300 is passed
            // over, while the tone from tone_block, at about 4243, counts. A level of 0 skips the
            // decoding and counts every block.
            if (m_script.sound_level > 0.0 && pcm16_rms(event.value("audio", std::string())) <= m_script.sound_level)
                co_return true;
            // With appends_per_turn 3, the first two counted blocks do nothing and the third plays
            // the turn, after which counting starts again.
            if (++m_appends < m_script.appends_per_turn || m_turn >= m_script.voice_turns.size()) co_return true;
            m_appends = 0;
            const RealtimeTurn turn = m_script.voice_turns[m_turn++];
            if (!co_await play_turn(turn)) co_return false;
            // With create_response on, the answer follows the turn by itself; otherwise the client
            // must send response.create.
            if (m_create_response) co_return co_await play_voice_response();
        }
        co_return true;
    }

    asio::awaitable<bool> play_voice_response() {
        // A held response blocks a new one until it is cancelled. Unlike the text responses, the
        // last voice response does not repeat once the list is used up.
        if (m_held || m_response >= m_script.voice_responses.size()) co_return true;
        const VoiceResponse r = m_script.voice_responses[m_response++];
        const std::string id = "resp_" + std::to_string(m_response);
        json created = {{"type", "response.created"},
                        {"response", {{"id", id}, {"object", "realtime.response"}, {"status", "in_progress"}}}};
        if (!co_await send_event(created)) co_return false;
        std::string transcript;
        // Text and audio alternate until the longer list ends: two transcript pieces and four
        // audio chunks go out as text, audio, text, audio, audio, audio.
        const std::size_t steps = std::max(r.transcript.size(), r.audio_chunks);
        for (std::size_t i = 0; i < steps; ++i) {
            if (i < r.transcript.size()) {
                transcript += r.transcript[i];
                json delta = {{"type", "response.output_audio_transcript.delta"}, {"response_id", id},
                              {"delta", r.transcript[i]}};
                if (!co_await send_event(delta)) co_return false;
            }
            if (i < r.audio_chunks) {
                json audio = {{"type", "response.output_audio.delta"}, {"response_id", id}, {"delta", m_tone}};
                if (!co_await send_event(audio)) co_return false;
            }
        }
        // Stops before any closing event, so the client sees the response as still in progress
        // until response.cancel ends it.
        if (r.hold) {
            m_held = id;
            co_return true;
        }
        json transcript_done = {{"type", "response.output_audio_transcript.done"}, {"response_id", id},
                                {"transcript", transcript}};
        if (!co_await send_event(transcript_done)) co_return false;
        json message = {{"type", "response.output_item.done"},
                        {"response_id", id},
                        {"item", {{"type", "message"}, {"role", "assistant"}, {"status", "completed"},
                                  {"content", json::array({{{"type", "output_audio"}, {"transcript", transcript}}})}}}};
        if (!co_await send_event(message)) co_return false;
        if (r.end_call) {
            json call = {{"type", "response.output_item.done"},
                         {"response_id", id},
                         {"item", {{"type", "function_call"}, {"name", "end_interview"}, {"call_id", "call_" + id},
                                   {"arguments", "{}"}, {"status", "completed"}}}};
            if (!co_await send_event(call)) co_return false;
        }
        // The remainder goes to the second part each time, so the parts add up to the total. For
        // 101 tokens: input 50 as 25 text and 25 audio, output 51 as 12 text and 39 audio.
        const std::int64_t input = r.total_tokens / 2, output = r.total_tokens - input;
        json done = {{"type", "response.done"},
                     {"response",
                      {{"id", id},
                       {"status", "completed"},
                       {"usage",
                        {{"total_tokens", r.total_tokens},
                         {"input_tokens", input},
                         {"output_tokens", output},
                         {"input_token_details", {{"text_tokens", input / 2}, {"audio_tokens", input - input / 2}, {"cached_tokens", 0}}},
                         {"output_token_details", {{"text_tokens", output / 4}, {"audio_tokens", output - output / 4}}}}}}}};
        co_return co_await send_event(done);
    }

    // Sends the whole life of one spoken turn: speech start and stop, commit, transcript deltas,
    // then the outcome. m_turn must already have been advanced by the caller.
    asio::awaitable<bool> play_turn(const RealtimeTurn& turn) {
        const std::string item = "item_" + std::to_string(m_turn);
        std::vector<json> events = {
            {{"type", "input_audio_buffer.speech_started"}, {"item_id", item}, {"audio_start_ms", 0}},
            {{"type", "input_audio_buffer.speech_stopped"}, {"item_id", item}, {"audio_end_ms", 1000}},
            {{"type", "input_audio_buffer.committed"}, {"item_id", item}, {"previous_item_id", nullptr}},
        };
        // The deltas are sent for a failing turn as well, so a client can receive partial text and
        // then the failure.
        for (const auto& d : turn.deltas)
            events.push_back({{"type", "conversation.item.input_audio_transcription.delta"},
                              {"item_id", item},
                              {"content_index", 0},
                              {"delta", d}});
        if (turn.fail) {
            events.push_back({{"type", "conversation.item.input_audio_transcription.failed"},
                              {"item_id", item},
                              {"content_index", 0},
                              {"error", {{"type", "transcription_error"}, {"code", "audio_unintelligible"},
                                         {"message", "Audio could not be transcribed"}}}});
        } else {
            events.push_back({{"type", "conversation.item.input_audio_transcription.completed"},
                              {"item_id", item},
                              {"content_index", 0},
                              {"transcript", turn.transcript}});
        }
        // By reference, because send_event writes the event_id into each object.
        for (auto& e : events)
            if (!co_await send_event(e)) co_return false;
        co_return true;
    }

    // The deltas come between response.created and response.done, and the final status is whatever
    // the script says, so a response can also end as something other than completed.
    asio::awaitable<bool> play_response(const RealtimeResponse& r, const std::string& id, const json& metadata) {
        json created = {{"type", "response.created"},
                        {"response", {{"id", id}, {"object", "realtime.response"}, {"status", "in_progress"}}}};
        // Metadata goes into both the first and the last event, so a client can match either to
        // its request.
        if (!metadata.is_null()) created["response"]["metadata"] = metadata;
        if (!co_await send_event(created)) co_return false;
        for (const auto& d : r.deltas) {
            json delta = {{"type", "response.output_text.delta"}, {"response_id", id}, {"delta", d}};
            if (!co_await send_event(delta)) co_return false;
        }
        json done = {{"type", "response.done"},
                     {"response", {{"id", id}, {"status", r.status}, {"usage", {{"total_tokens", r.total_tokens}}}}}};
        if (!metadata.is_null()) done["response"]["metadata"] = metadata;
        co_return co_await send_event(done);
    }

    RealtimeStandIn& m_stand_in;
    tcp::socket m_socket;
    // Bytes received but not yet consumed; it starts with what the HTTP side had read past the
    // upgrade request.
    std::string m_pending;
    RealtimeScript m_script;
    std::size_t m_events = 0, m_received = 0, m_turn = 0, m_response = 0;
    // Set once the scripted close frame has been sent; from then on messages are recorded but not
    // answered.
    bool m_closing = false;
    // A named empty payload for close frames, since the coroutine calls here must not be given
    // temporaries.
    const std::string m_empty;
    bool m_voice = false;
    bool m_create_response = false;
    std::size_t m_appends = 0;
    // Starts at the creation of the session, so with turn_every set the first turn also waits one
    // full interval.
    std::chrono::steady_clock::time_point m_last_turn = std::chrono::steady_clock::now();
    // The id of the voice response left open by hold; while it is set, no other voice response
    // starts.
    std::optional<std::string> m_held;
    const std::string m_tone = tone_block();
};

}  // namespace

// The header value is compared as a whole and without regard to case: "WebSocket" matches, a list
// of several protocols does not.
bool is_websocket_upgrade(const RecordedRequest& request) {
    const auto upgrade = request.header("upgrade");
    return request.method == "GET" && upgrade && lower(*upgrade) == "websocket";
}

namespace {

// A page's subprotocols: "realtime" and the secret-carrying one; the secret
// when both are there.
std::optional<std::string> page_secret(const RecordedRequest& request) {
    const auto offered = request.header("sec-websocket-protocol");
    if (!offered) return std::nullopt;
    bool realtime = false;
    std::optional<std::string> secret;
    std::size_t start = 0;
    // Splits at commas and trims each item. The offer "realtime, " plus the prefix and "abc"
    // yields "abc"; unknown items are skipped, and of several secrets the last one counts.
    while (start <= offered->size()) {
        std::size_t end = offered->find(',', start);
        if (end == std::string::npos) end = offered->size();
        std::string item = offered->substr(start, end - start);
        // For an item of blanks only, find_first_not_of returns npos and the whole item is erased.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        constexpr std::string_view prefix = "openai-insecure-api-key.";
        if (item == "realtime") realtime = true;
        else if (item.rfind(prefix, 0) == 0) secret = item.substr(prefix.size());
        start = end + 1;
    }
    // Either item alone does not make a page connection, and the caller then checks the
    // authorization header instead.
    if (!realtime || !secret) return std::nullopt;
    return secret;
}

// Returns the first match as it stands, without percent-decoding. From "/x?a=1&model=m" the key
// "model" gives "m"; a missing key and an empty value both give an empty string.
std::string query_value(const std::string& target, const std::string& key) {
    const auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::size_t start = q + 1;
    while (start < target.size()) {
        std::size_t end = target.find('&', start);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(start, end - start);
        if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
        start = end + 1;
    }
    return {};
}

}  // namespace

// Checks the request, then either refuses it in plain HTTP or switches protocols and runs a
// session to its end. An offered page secret selects the voice behaviour, and only the first
// failing check is reported.
asio::awaitable<void> serve_realtime(RealtimeStandIn& stand_in, const RecordedRequest& request, tcp::socket& socket,
                                     const std::string& leftover) {
    std::string refusal;
    const auto secret = page_secret(request);
    const bool voice = secret.has_value();
    if (request.path != "/v1/realtime") {
        refusal = http_reply(404, "Not Found", json{{"code", "NOT_FOUND"}, {"message", "no route"}}.dump());
    } else if (voice && !stand_in.accepts_page_secret(*secret)) {
        refusal = http_reply(401, "Unauthorized",
                             json{{"error", {{"message", "invalid client secret"}, {"type", "invalid_request_error"}}}}.dump());
    } else if (voice && query_value(request.target, "model") != "gpt-realtime-2.1-mini") {
        refusal = http_reply(400, "Bad Request", json{{"error", {{"message", "unknown model"}}}}.dump());
    } else if (!voice && !stand_in.accepts(request.header("authorization"))) {
        refusal = http_reply(401, "Unauthorized",
                             json{{"error", {{"message", "invalid client secret"}, {"type", "invalid_request_error"}}}}.dump());
    } else if (!request.header("sec-websocket-key")) {
        refusal = http_reply(400, "Bad Request", json{{"error", {{"message", "no Sec-WebSocket-Key"}}}}.dump());
    }
    // No 101 has been sent yet, so the client still expects an HTTP response and can read the
    // status and the JSON error.
    if (!refusal.empty()) {
        co_await asio::async_write(socket, asio::buffer(refusal), use_tuple);
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        co_return;
    }
    const auto key = request.header("sec-websocket-key");
    // Only "realtime" is named as the chosen subprotocol: the server must pick one of those
    // offered, and this keeps the secret out of the response.
    const std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " + accept_key(*key) + "\r\n" +
                             (voice ? "Sec-WebSocket-Protocol: realtime\r\n" : "") + "\r\n";
    if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(head), use_tuple); ec) co_return;
    // Counted only after the 101 has been written, so refused attempts do not use up an entry of
    // the script's per-connection faults.
    const std::size_t index = stand_in.count_connection();
    // The socket is moved out of the caller's variable into the session, which must stay alive
    // until run() has finished.
    auto session = std::make_shared<Session>(stand_in, std::move(socket), leftover, voice, index);
    co_await session->run();
}

}  // namespace vorn::test_services
