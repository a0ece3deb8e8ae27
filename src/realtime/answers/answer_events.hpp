#pragma once

#include "realtime/answers/listen_request.hpp"
#include "realtime/session_record/realtime_state.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::realtime {

// The events that follow an answer streaming into the Listen window. Each goes
// to every window; a failed emission is ignored.
nlohmann::ordered_json debug_metrics_json(const AnswerMetrics& metrics);

void emit_answer_start(App& app, const std::string& question);
// `accumulated` is the whole answer so far: the window replaces what it shows.
void emit_answer_chunk(App& app, const std::string& accumulated, const std::string& question);
void emit_answer_end(App& app, const std::string& answer, const std::string& question);
void emit_debug_metrics(App& app, const AnswerMetrics& metrics);
// "realtime:answer-error" with the message as a JSON string.
void emit_answer_error(App& app, const std::string& message);
// "realtime:answer-interrupted", payload null.
void emit_answer_interrupted(App& app);

// Feeds one streamed fragment into the answering request: the raw answer
// grows, the visible answer is cut from it with partial tags held back, the
// version rises. Nothing, and no change, without an active request. With the
// record's lock held.
std::optional<ListenRequest> append_answer_delta(ListenRequestQueue& queue, const std::string& delta);

// Stores the session's running token total for the reservation in the usage
// outbox; the outbox keeps the larger of the stored and the given total, so a
// repeated report does no harm. Throws with the outbox's error text.
void record_session_usage(App& app, const std::string& reservation_id, std::uint64_t total);

}  // namespace vorn::realtime
