/*
 * Turns the steps of a streaming answer into JSON events for the app's windows, feeds streamed
 * fragments into the active listen request, and records token totals. The emit functions build a
 * payload and pass it to App::emit, holding no state; append_answer_delta changes the queue but
 * emits nothing, so its caller has to send the returned request on.
 */
#include "realtime/answers/answer_events.hpp"

#include "account/backend.hpp"
#include "core/app.hpp"
#include "realtime/answers/answer_cues.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"

namespace vorn::realtime {
namespace {

using Json = nlohmann::ordered_json;

// A missing time is sent as null, so the key is there in any case.
Json optional_ms(const std::optional<std::uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json debug_metrics_json(const AnswerMetrics& metrics) {
    Json payload = Json::object();
    payload["sttMs"] = optional_ms(metrics.stt_ms);
    payload["firstTokenMs"] = optional_ms(metrics.first_token_ms);
    payload["totalAnswerMs"] = optional_ms(metrics.total_answer_ms);
    payload["updatedAt"] = metrics.updated_at;
    return payload;
}

void emit_answer_start(App& app, const std::string& question) {
    Json payload = Json::object();
    payload["question"] = question;
    app.emit("realtime:answer-start", payload);
}

void emit_answer_chunk(App& app, const std::string& accumulated, const std::string& question) {
    Json payload = Json::object();
    payload["accumulated"] = accumulated;
    payload["question"] = question;
    app.emit("realtime:answer-chunk", payload);
}

void emit_answer_end(App& app, const std::string& answer, const std::string& question) {
    Json payload = Json::object();
    payload["answer"] = answer;
    payload["question"] = question;
    app.emit("realtime:answer-end", payload);
}

void emit_debug_metrics(App& app, const AnswerMetrics& metrics) {
    app.emit("realtime:debug-metrics", debug_metrics_json(metrics));
}

void emit_answer_error(App& app, const std::string& message) { app.emit("realtime:answer-error", Json(message)); }

void emit_answer_interrupted(App& app) { app.emit("realtime:answer-interrupted", nullptr); }

std::optional<ListenRequest> append_answer_delta(ListenRequestQueue& queue, const std::string& delta) {
    if (!queue.active_request_id) return std::nullopt;
    ListenRequest* request = find_listen_request(queue, *queue.active_request_id);
    if (!request) return std::nullopt;
    // The raw answer keeps the tags, and the visible text is cut from it anew each time, so text
    // held back by mistake returns: "Yes.\n<vorn_c" shows "Yes.", and once "ool>" arrives the
    // whole second line shows.
    request->raw_answer += delta;
    // While streaming, cues and suggestions keep their earlier values: only
    // the end of the generation fills them.
    FollowUpCut follow_ups = extract_follow_up_suggestions(request->raw_answer, false);
    // Works on what the first cut left, so a follow-up block is gone before cues are looked for.
    CueCut cues = extract_answer_cues(follow_ups.visible, false);
    request->answer = std::move(cues.visible);
    ++request->version;
    return clone_listen_request(*request);
}

void record_session_usage(App& app, const std::string& reservation_id, std::uint64_t total) {
    auto& outbox = app.state<usage_outbox::UsageOutbox>();
    usage_outbox::record_usage_total(outbox, account::resolve_api_base_url(), reservation_id, total);
}

}  // namespace vorn::realtime
