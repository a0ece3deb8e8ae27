#pragma once

#include "realtime/answers/listen_request.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/session_record/transcript_record.hpp"
#include "realtime/session_record/writer_channel.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::realtime {

inline constexpr const char* k_question_detection_path = "/api/ai/openai/question-detection";
inline constexpr std::size_t k_max_context_utf16_units = 16000;
inline constexpr std::size_t k_max_prompt_utf16_units = 20000;

// The end-of-turn task's timings; tests shorten them.
struct EndOfTurnTiming {
    std::chrono::milliseconds cadence{200};           // a pass starts at most this often
    std::chrono::milliseconds settle{700};            // silence after speech that ends a turn
    std::chrono::milliseconds request_limit{45000};  // the whole exchange with the service
};

// What `take_finished_turn` found: no finished turn yet, its text, or a turn too large to send.
struct TurnOutcome {
    enum class Kind { nothing, text, too_large };
    Kind kind = Kind::nothing;
    std::string text{};
};

// With the record's lock held. Takes the pending segments out of the collector
// once the speech stopped `settle` ago and every segment is final.
TurnOutcome take_finished_turn(TurnCollector& turn, Instant now,
                               std::chrono::nanoseconds settle = std::chrono::milliseconds(700));

// The compact JSON context {"documents", "preferences", "presentation"}, cut to
// 16,000 UTF-16 code units: the presentation goes first, then the documents shrink.
std::string build_answer_presentation(std::string_view context_json, const std::optional<std::string>& documents);

// {"context", "transcript"}, cut to 20,000 UTF-16 code units where the context allows.
nlohmann::json build_turn_request_body(const std::string& turn_text, const std::string& context_text);

// The number of UTF-16 code units of the value's compact JSON text.
std::size_t json_utf16_length(const nlohmann::json& value);

// The "language" of the context JSON when it is a text other than "auto".
std::optional<std::string> read_context_language(std::string_view context_json);

// A fresh "available" request for the turn; nothing when the list is full.
std::optional<std::string> create_turn_listen_request(ListenRequestQueue& queue, std::string question,
                                                      const std::string& turn_text);
std::optional<std::string> create_placeholder_request(ListenRequestQueue& queue, const std::string& turn_text);
// The turn's request when it has one, else a new one.
std::optional<std::string> ensure_turn_request(ListenRequestQueue& queue, const std::optional<std::string>& existing,
                                               const std::string& turn_text);
std::optional<std::string> ensure_answer_request(ListenRequestQueue& queue, const std::optional<std::string>& existing,
                                                 const std::string& question, const std::string& turn_text);

// One pass: sends the finished turn, if any, and acts on the reply. The
// caller keeps `state` and `sender` alive until the pass has ended.
boost::asio::awaitable<void> request_turn_answer(const std::shared_ptr<RealtimeState>& state, const WriterSender& sender,
                                                 App& app, EndOfTurnTiming timing = {});

// The passes, one after the other, until `sender` is no longer the session's writer.
boost::asio::awaitable<void> run_end_of_turn(std::shared_ptr<RealtimeState> state, WriterSender sender, App& app,
                                             EndOfTurnTiming timing = {});

// Spawns `run_end_of_turn` on the app's runtime; it ends by itself.
void start_end_of_turn_loop(App& app, std::shared_ptr<RealtimeState> state, WriterSender sender,
                            EndOfTurnTiming timing = {});

}  // namespace vorn::realtime
