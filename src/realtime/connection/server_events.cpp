/*
 * Turns the realtime service's messages into changes of the session record and events for the app.
 * handle_realtime_server_event checks that the connection is current, parses the text and passes
 * it by type to one handler. The handlers extract their fields first, then change the record under
 * its lock, where they test the connection again, as it may have been replaced meanwhile. Answer
 * text grows through the deltas and is settled by response.done, which also counts tokens and lets
 * the scheduler go on. Transcript events feed the live transcript and, unless paused, the current
 * speech turn.
 */
#include "realtime/connection/server_events.hpp"

#include "core/app.hpp"
#include "realtime/answers/answer_events.hpp"
#include "realtime/answers/response_binding.hpp"
#include "realtime/context/session_update.hpp"
#include "realtime/connection/transcript.hpp"
#include "support/guarded.hpp"
#include "support/log.hpp"
#include "support/websocket.hpp"
#include "support/strict_json.hpp"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <utility>

namespace vorn::realtime {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

auto log() { return support::logger("vorn::realtime"); }

// Runs fn under the record's lock; a poisoned lock skips the step.
template <class Fn>
void locked(RealtimeState& state, Fn&& fn) {
    // Only the poisoned lock is swallowed; another exception from fn reaches the caller. Callers
    // that must know whether fn ran set a variable inside it.
    try {
        state.session.with(std::forward<Fn>(fn));
    } catch (const support::PoisonedLock&) {
    }
}

// Runs fn under the lock when this connection is still the current one.
template <class Fn>
void locked_current(RealtimeState& state, const WriterSender& sender, Fn&& fn) {
    // The test shares the lock with fn, so the connection cannot be replaced between the two.
    locked(state, [&](RealtimeSession& s) {
        if (is_current_connection(s, sender)) fn(s);
    });
}

// Walks object members only; anything else along the path is missing.
const Json* member_at(const Json& root, std::initializer_list<const char*> path) {
    // The result points into root, so it must not outlive the event. An empty path gives root
    // itself.
    const Json* at = &root;
    for (const char* key : path) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// A value of another type counts as missing, so a number where text is expected does not throw.
std::optional<std::string> text_at(const Json& root, std::initializer_list<const char*> path) {
    const Json* value = member_at(root, path);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Stops at the maximum instead of wrapping to a small number. With a five below the maximum and b
// = 10, a is greater than the maximum minus 10, so the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string optional_text(const std::optional<std::string>& value) { return value ? *value : "none"; }
std::string optional_ms(const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : "none";
}

bool is_one_of(const std::optional<std::string>& value, std::initializer_list<const char*> choices) {
    if (!value) return false;
    for (const char* choice : choices)
        if (*value == choice) return true;
    return false;
}

// The marker may stand in error.code or error.type, and either is enough. Both failed requests and
// failed transcriptions are tested with it.
bool is_provider_quota_error(const Json& event) {
    for (const char* member : {"code", "type"}) {
        if (is_one_of(text_at(event, {"error", member}),
                      {"insufficient_quota", "billing_not_active", "billing_hard_limit_reached"}))
            return true;
    }
    return false;
}

// A missing or unlisted status becomes "unknown", which the caller treats like the others that are
// not "completed": the answer counts as interrupted.
std::string parse_done_status(const Json& event) {
    const auto status = text_at(event, {"response", "status"});
    if (is_one_of(status, {"completed", "cancelled", "failed", "incomplete"})) return *status;
    return "unknown";
}

// Used for the log line only; an unlisted reason is shown there as "none".
std::optional<std::string> parse_done_reason(const Json& event) {
    auto reason = text_at(event, {"response", "status_details", "reason"});
    if (is_one_of(reason, {"turn_detected", "content_filter", "client_cancelled", "max_output_tokens"})) return reason;
    return std::nullopt;
}

// "/response/usage/total_tokens" as a non-negative whole number; negative,
// fractional and non-numeric values count as missing.
std::optional<std::uint64_t> total_tokens_of(const Json& event) {
    const Json* value = member_at(event, {"response", "usage", "total_tokens"});
    if (!value) return std::nullopt;
    // Parsed whole numbers such as 1200 are unsigned and end here; the signed branch below admits
    // values of zero or more. 12.5 and -3 fall through to missing.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

// Ends the active request only if the error names it. With the active generation_id "g7", an error
// for "g7" closes it, while one for "g6", or one without an event_id, leaves the answer running.
// The log line and the quota test follow in each case.
void on_error(App& app, RealtimeState& state, const WriterSender& sender, const Json& event) {
    const std::string message = text_at(event, {"error", "message"}).value_or("Realtime API error");
    const auto event_id = text_at(event, {"error", "event_id"});
    locked_current(state, sender, [&](RealtimeSession& s) {
        // The event_id is optional as well: an absent one is unequal to a set generation_id, so a
        // general error cannot end an answer.
        const ListenRequest* active = find_request_by_id(s.requests, s.requests.active_request_id);
        // Only the answer request of the active generation failed here.
        if (!active || !active->generation_id || active->generation_id != event_id) return;
        // The request is closed as not completed before the answer fields are reset and the error
        // is emitted.
        if (auto finished = finish_active_generation(s.requests, false)) emit_request_updated(app, *finished);
        s.response_requested_at.reset();
        s.answer_started = false;
        s.response_in_flight = false;
        s.answer_text.clear();
        emit_answer_error(app, message);
    });
    log()->error("[realtime] erreur API: {}", message);
    // Being current is tested again because the lock was released after the first step. The stop
    // itself runs with the lock held.
    if (is_provider_quota_error(event))
        locked_current(state, sender, [&](RealtimeSession&) { stop_for_service_unavailable(app, sender); });
}

// Replies to the new session with its configuration, built from the instructions and the
// transcription languages.
void on_session_created(RealtimeState& state, const WriterSender& sender, const std::string& instructions) {
    // The message is written outside the lock, with invalid UTF-8 replaced:
    // outside text (documents, context) must never mark the record failed.
    std::optional<std::vector<std::string>> languages;
    // Doubles as a flag: it stays unset if the connection is no longer current or the record is
    // poisoned, and then nothing is sent.
    locked_current(state, sender, [&](RealtimeSession& s) { languages = s.transcription_languages; });
    if (!languages) return;
    try {
        sender.send_text(support::json_text(build_session_update(instructions, *languages)));
    } catch (const std::exception&) {
        // The writer has ended: the connection is going down anyway.
    }
}

// Only logs what the service reports as configured; the record is not touched.
void on_session_updated(const Json& event) {
    const auto model = text_at(event, {"session", "audio", "input", "transcription", "model"});
    const bool server_vad =
        text_at(event, {"session", "audio", "input", "turn_detection", "type"}) == std::optional<std::string>("server_vad");
    log()->info("[realtime][transcription] configured model={} server_vad={}", model.value_or("missing"), server_vad);
}

void on_response_created(RealtimeState& state, const WriterSender& sender, const Json& event) {
    const auto it = event.find("response");
    // An event without a response member passes null on to the binding instead of being dropped
    // here.
    const Json response = it == event.end() ? Json(nullptr) : *it;
    locked_current(state, sender, [&](RealtimeSession& s) { bind_response_to_generation(s.requests, response); });
}

// Handles one piece of answer text. The piece goes into the request, and what is shown is then
// derived from the request's visible answer, not from the raw delta.
void on_text_delta(App& app, RealtimeState& state, const WriterSender& sender, const Json& event) {
    const auto delta = text_at(event, {"delta"});
    if (!delta) return;
    const auto response_id = text_at(event, {"response_id"});
    locked_current(state, sender, [&](RealtimeSession& s) {
        // Text of a response other than the active one is dropped, for instance a late piece after
        // the answer was closed.
        if (!is_active_response(s.requests, response_id)) return;
        const auto request = append_answer_delta(s.requests, *delta);
        if (!request) return;
        // The visible answer may have shrunk by a held-back tag prefix: then
        // nothing new is shown yet.
        std::string new_text;
        // Only the part beyond the text already shown is new: with "Hel" shown and "Hello" now
        // visible, it is "lo".
        if (request->answer.starts_with(s.answer_text)) new_text = request->answer.substr(s.answer_text.size());
        // Carries just the new part and is sent even if that is empty; the answer chunk emitted at
        // the end carries the whole text so far.
        app.emit("realtime:response-delta", nlohmann::ordered_json(new_text));
        emit_request_updated(app, *request);

        s.last_response_delta_at = Clock::now();
        const std::string question = question_or_default(s);
        // Runs once per answer, at its first piece. It fixes the time to the first token and
        // announces the start before the first chunk goes out.
        if (!s.answer_started) {
            log()->info("[realtime][response] first_chunk elapsed_ms={}",
                        optional_ms(elapsed_ms_since(s.response_requested_at)));
            s.answer_started = true;
            s.answer_text.clear();
            s.metrics.first_token_ms = elapsed_ms_since(s.response_requested_at);
            s.metrics.updated_at = wall_clock_ms();
            emit_answer_start(app, question);
            emit_debug_metrics(app, s.metrics);
        }
        s.answer_text += new_text;
        emit_answer_chunk(app, s.answer_text, question);
    });
}

// Carries the figures out of the locked step. The total is that of the session so far, not of one
// response.
struct UsageReport {
    std::optional<std::string> reservation_id;
    std::uint64_t total = 0;
};

// Works in two stages: under the lock it counts tokens, closes the answer and lets the scheduler
// go on; after the lock is released it saves the usage.
void on_response_done(App& app, RealtimeState& state, const WriterSender& sender, const Json& event,
                      const SchedulerRun& scheduler_run) {
    const std::string status = parse_done_status(event);
    log()->info("[realtime][response] done status={} reason={}", status, optional_text(parse_done_reason(event)));

    std::optional<UsageReport> report;
    locked_current(state, sender, [&](RealtimeSession& s) {
        const Json* usage = member_at(event, {"response", "usage"});
        if (log()->should_log(spdlog::level::info))
            log()->info("[realtime][usage] response.done reçu — /response/usage présent: {}, brut: {}",
                        usage != nullptr, usage ? usage->dump() : "null");

        if (const auto tokens = total_tokens_of(event)) {
            // Counted before the test for the active response, so the tokens of other responses
            // are included. After 1200 and then 300 tokens, the second report says 1500.
            s.session_total_tokens = saturating_add(s.session_total_tokens, *tokens);
            log()->info("[realtime][usage] +{} tokens cet échange, total session: {}", *tokens,
                        s.session_total_tokens);
            report = UsageReport{s.reservation_id, s.session_total_tokens};
        } else {
            log()->warn(
                "[realtime][usage] Pas de total_tokens exploitable dans ce response.done — usage non compté pour cet "
                "échange");
        }

        // Leaves only the locked step. A report prepared above is still saved for a response that
        // is not the active one.
        if (!is_active_response(s.requests, text_at(event, {"response", "id"}))) return;
        emit_named_event(app, "realtime:response-done");
        // Only "completed" closes the request as complete; each other status closes it as
        // incomplete.
        if (auto request = finish_active_generation(s.requests, status == "completed")) {
            s.answer_text = request->answer;  // the final visible answer, tag blocks cut
            emit_request_updated(app, *request);
        }
        // Measured before the start time is cleared two lines below.
        const auto total = elapsed_ms_since(s.response_requested_at);
        s.response_in_flight = false;
        s.response_requested_at.reset();
        // A response that ended without any visible piece had no start event, so it gets no end or
        // interruption either.
        if (s.answer_started) {
            const std::string question = question_or_default(s);
            // Takes the final text for the event and empties the record for the next answer in one
            // step.
            const std::string answer = std::exchange(s.answer_text, std::string());
            s.answer_started = false;
            s.metrics.total_answer_ms = total;
            s.metrics.updated_at = wall_clock_ms();
            if (status == "completed")
                emit_answer_end(app, answer, question);
            else
                emit_answer_interrupted(app);
            emit_debug_metrics(app, s.metrics);
        }
        // The next queued request may start at once.
        if (scheduler_run) scheduler_run(app, s);
    });

    // The outbox writes its database: never under the record's lock.
    if (!report) return;
    // The tokens remain in the session total, but without a reservation there is nothing to book
    // them under.
    if (!report->reservation_id) {
        log()->warn(
            "[realtime][usage] reservation_id absent — impossible de reporter l'usage en direct pour cet échange (voir "
            "fetch_realtime_ephemeral_token)");
        return;
    }
    log()->info("[realtime][usage] Report en cours — reservationId={}, totalTokens={}", *report->reservation_id,
                report->total);
    // A failed save is logged and does not disturb the connection. As the total is cumulative, the
    // next report includes these tokens too.
    try {
        record_session_usage(app, *report->reservation_id, report->total);
        log()->info("[realtime][usage] local_report_saved total={}", report->total);
    } catch (const std::exception& e) {
        log()->error("[realtime][usage] local_record_failed: {}", e.what());
    }
}

// Handles both committed audio and the start of speech. Each registers the item, but only the
// start of speech opens a turn segment.
void on_buffer_item(RealtimeState& state, const WriterSender& sender, const Json& event, const std::string& type) {
    const auto item_id = text_at(event, {"item_id"});
    if (!item_id) return;
    locked_current(state, sender, [&](RealtimeSession& s) {
        // Items are ordered as their audio was committed, not as their text arrives.
        register_conversation_item(s.item_registry, *item_id);
        // During a pause the item keeps its place in the order, but no new speech turn is opened.
        if (!s.paused && is_speech_started_event(type)) open_turn_segment(s.turn_collector, *item_id);
    });
}

void on_speech_stopped(RealtimeState& state, const WriterSender& sender) {
    locked_current(state, sender, [&](RealtimeSession& s) {
        // A pause has already flushed the turn, so a late stop must not mark it again.
        if (s.paused) return;
        s.turn_collector.speech_stopped_at = Clock::now();
        s.turn_collector.speech_active = false;
    });
}

// Adds a piece of interim text. While paused it still reaches the live transcript and the app, but
// not the speech turn.
void on_transcription_delta(App& app, RealtimeState& state, const WriterSender& sender, const Json& event) {
    const auto delta = text_at(event, {"delta"});
    if (!delta) return;
    locked_current(state, sender, [&](RealtimeSession& s) {
        const auto segment = build_transcript_segment(s.item_registry, event, *delta, SegmentKind::delta);
        // Without a segment nothing below applies: no timestamp moves and no event is sent.
        if (!segment) return;
        if (!s.paused) add_turn_segment(s.turn_collector, *segment);
        upsert_live_transcript(s.live_transcript, *segment);
        s.last_transcript_at = Clock::now();
        // Notes that newer interim text has arrived since the last final one; the completed
        // handler sets it back to true.
        s.transcript_final_since_delta = false;
        emit_transcript_segment(app, "realtime:transcript-delta", *segment);
    });
}

// Stores the final text of an item in one locked step and updates the timings in a second. The
// text is cleaned before the lock is taken.
void on_transcription_completed(App& app, RealtimeState& state, const WriterSender& sender, const Json& event) {
    const auto text = text_at(event, {"transcript"});
    if (!text) return;
    const std::string cleaned = clean_completed_transcript(*text);
    // Stays false if the connection is stale, the record is poisoned or no segment was built, and
    // the timings are then left alone.
    bool taken = false;
    locked_current(state, sender, [&](RealtimeSession& s) {
        const auto segment = build_transcript_segment(s.item_registry, event, cleaned, SegmentKind::final_text);
        if (!segment) return;
        taken = true;
        if (!s.paused) add_turn_segment(s.turn_collector, *segment);
        upsert_live_transcript(s.live_transcript, *segment);
        // Rebuilt from the whole live transcript after each final text; get_recent_transcript
        // returns these lines.
        s.recent_transcript_lines = collect_transcript_lines(recent_transcript_text(s.live_transcript));
        emit_transcript_segment(app, "realtime:transcript-final", *segment);
    });
    // A repeated final text for the same part brings no new timings.
    if (!taken) return;
    // Filled only if the second step ran. The copy allows the metrics to be emitted after the lock
    // is released.
    std::optional<AnswerMetrics> metrics;
    locked_current(state, sender, [&](RealtimeSession& s) {
        // Time from the last audio chunk accepted by send_audio_chunk to this final text.
        s.metrics.stt_ms = elapsed_ms_since(s.last_audio_at);
        s.metrics.updated_at = wall_clock_ms();
        s.last_transcript_at = Clock::now();
        s.transcript_final_since_delta = true;
        metrics = s.metrics;
    });
    if (metrics) emit_debug_metrics(app, *metrics);
}

// Closes an item whose transcription failed and reports it. Three cases are told apart: a current
// connection gets everything, a stale one nothing, and a poisoned record only the log and the
// event or stop at the end.
void on_transcription_failed(App& app, RealtimeState& state, const WriterSender& sender, const Json& event) {
    bool current = false;
    // Starts as true because a poisoned lock skips the step below; reaching its first line proves
    // the opposite.
    bool poisoned = true;
    locked(state, [&](RealtimeSession& s) {
        poisoned = false;
        if (!is_current_connection(s, sender)) return;
        current = true;
        // The speech turn in progress is abandoned.
        flush_transcript_segments(s.turn_collector);
        // The failed item gets an empty final text in place of a transcript.
        const auto segment = build_transcript_segment(s.item_registry, event, std::string(), SegmentKind::final_text);
        if (!segment) return;
        upsert_live_transcript(s.live_transcript, *segment);
        s.recent_transcript_lines = collect_transcript_lines(recent_transcript_text(s.live_transcript));
        emit_transcript_segment(app, "realtime:transcript-final", *segment);
    });
    // A poisoned record still gets the log and the quota check.
    if (!current && !poisoned) return;
    log()->warn("[realtime][transcription] item_failed");
    // A quota failure would hit later items too, so the session is stopped; another failure is
    // reported as an error and the connection goes on.
    if (is_provider_quota_error(event))
        stop_for_service_unavailable(app, sender);
    else
        emit_answer_error(app, "Realtime transcription failed");
}

}  // namespace

bool is_current_connection(const RealtimeSession& session, const WriterSender& sender) {
    return session.is_current(sender);
}

// Gives answer events a question text even if none has been recorded.
std::string question_or_default(const RealtimeSession& session) {
    return session.current_question.value_or("Realtime question");
}

void emit_named_event(App& app, const std::string& name) { app.emit(name, nullptr); }

// Tells the app first, then queues a close frame on the writer. on_error calls this with the
// record's lock held, so it must not take that lock itself.
void stop_for_service_unavailable(App& app, const WriterSender& sender) {
    log()->error("[realtime] service indisponible (quota/facturation OpenAI) — session arrêtée");
    emit_named_event(app, "realtime:service-unavailable");
    try {
        sender.send(support::websocket::Message{support::websocket::Kind::close, {}});
    } catch (const std::exception&) {
        // The writer has ended: the connection is closing already.
    }
}

// Entry point for one message. Messages that are malformed, have no text type or have a type not
// listed below are ignored without an error.
void handle_realtime_server_event(App& app, RealtimeState& state, const WriterSender& sender, const std::string& text,
                                  const std::string& instructions, const SchedulerRun& scheduler_run) {
    bool current = false;
    // A cheap early exit that spares parsing for a replaced connection. With a poisoned record
    // current stays false, so the message is dropped too.
    locked(state, [&](RealtimeSession& s) { current = is_current_connection(s, sender); });
    if (!current) return;

    const Json event = support::parse_json_or_discarded(text);
    if (event.is_discarded() || !event.is_object()) return;
    const auto type = text_at(event, {"type"});
    if (!type) return;

    if (*type == "error") {
        on_error(app, state, sender, event);
    } else if (*type == "session.created") {
        on_session_created(state, sender, instructions);
    } else if (*type == "session.updated") {
        on_session_updated(event);
    } else if (*type == "response.created") {
        on_response_created(state, sender, event);
    } else if (*type == "response.text.delta" || *type == "response.output_text.delta") {
        on_text_delta(app, state, sender, event);
    } else if (*type == "response.done") {
        // The only handler given the scheduler, since the end of a response is what lets a queued
        // request start.
        on_response_done(app, state, sender, event, scheduler_run);
    } else if (*type == "input_audio_buffer.committed" || *type == "input_audio_buffer.speech_started") {
        on_buffer_item(state, sender, event, *type);
    } else if (*type == "input_audio_buffer.speech_stopped") {
        on_speech_stopped(state, sender);
    } else if (*type == "conversation.item.input_audio_transcription.delta") {
        on_transcription_delta(app, state, sender, event);
    } else if (*type == "conversation.item.input_audio_transcription.completed") {
        on_transcription_completed(app, state, sender, event);
    } else if (*type == "conversation.item.input_audio_transcription.failed") {
        on_transcription_failed(app, state, sender, event);
    }
}

}  // namespace vorn::realtime
