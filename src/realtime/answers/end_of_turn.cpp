/*
 * Watches a live session for speech turns that have come to rest and has the backend answer them.
 * A loop started for one sender makes a pass per cadence: under the session lock a pass takes the
 * finished turn and marks it in flight, then sends the request without the lock, and takes the
 * lock again for streamed fragments and for the result. Sender and turn_epoch are compared again
 * each time, since the session may have been paused or replaced meanwhile. Prompts are fitted to
 * UTF-16 limits by dropping the presentation text, then shortening documents, then emptying the
 * context.
 */
#include "realtime/answers/end_of_turn.hpp"

#include "account/backend.hpp"
#include "core/app.hpp"
#include "chat/streamed_reply.hpp"
#include "realtime/answers/answer_events.hpp"
#include "realtime/answers/question_detection.hpp"
#include "realtime/answers/scheduler.hpp"
#include "support/unicode_text.hpp"
#include "support/http.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/strict_json.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vorn::realtime {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

auto log() { return support::logger("vorn::realtime::end_of_turn"); }

constexpr const char* k_placeholder_question = "\u2026";
constexpr const char* k_turn_too_long = "Speech turn is too long to process intact";
constexpr const char* k_turn_failed = "Could not answer the completed speech turn";
constexpr const char* k_request_limit_reached = "Listen request limit reached";

constexpr const char* k_presentation =
    "Reading presentation: retain the complete useful answer, its reasoning, conditions, negations, quantities and "
    "required code. Use short paragraphs, one idea per paragraph, with natural sentence boundaries. In substantial "
    "prose paragraphs, use at most one short bold phrase for the core action, position or result, so the user can "
    "scan the thread without reading every word. Keep qualifiers and negations with the phrase they qualify. Do not "
    "bold entire paragraphs or every sentence, invent headings, add generic labels, or replace the full answer with a "
    "summary. Existing response style, language, length and task requirements still apply; code, notation and "
    "requested formats must remain intact.";

// Non-ASCII text is left unescaped, and invalid UTF-8 is replaced instead of throwing, so a broken
// byte in a transcript or document does not stop the turn.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The first `n` Unicode scalar values of a text.
std::string first_chars(const std::string& text, std::size_t n) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    // Steps over whole code points, so the cut does not split a UTF-8 sequence; a text shorter
    // than n comes back whole.
    for (std::size_t i = 0; i < n && offset < length; ++i) U8_FWD_1(bytes, offset, length);
    return text.substr(0, static_cast<std::size_t>(offset));
}

// One shortening of context["documents"] so that a total of `total` UTF-16
// units comes down towards `limit`; false when there is no documents text.
bool shorten_documents(json& context, std::size_t limit, std::size_t total) {
    if (!context.is_object()) return false;
    auto it = context.find("documents");
    if (it == context.end() || !it->is_string()) return false;
    const std::string documents = it->get<std::string>();
    const auto chars = static_cast<std::uint64_t>(support::char_count(documents));
    const auto quoted = static_cast<std::int64_t>(json_utf16_length(*it));
    const std::int64_t room =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(limit) - (static_cast<std::int64_t>(total) - quoted + 16));
    const auto divisor = static_cast<std::uint64_t>(std::max<std::int64_t>(quoted, 1));
    // Scales the characters by the share of the room, with quoted measured as serialised. With
    // limit 1000, total 1500, quoted 800 and 790 characters, room is 1000 - (700 + 16) = 284, and
    // 790 * 284 / 800 keeps 280. Escapes need not be spread evenly, so one call may not be enough
    // and callers repeat it.
    const std::uint64_t keep = chars * static_cast<std::uint64_t>(room) / divisor;
    *it = first_chars(documents, static_cast<std::size_t>(keep));
    return true;
}

// What a request needs from the session, copied out under the lock so that the exchange can run
// without it. The epoch tells later whether the session is still at this turn.
struct PreparedTurn {
    std::string turn_text;
    std::string context_text;
    std::string token;
    std::uint64_t epoch = 0;
};

const std::string* result_code(const AnswerResult& result) {
    const auto* error = std::get_if<ReplyError>(&result);
    return error ? &error->code : nullptr;
}

// Sends the turn and reads the reply; every failure becomes a code.
boost::asio::awaitable<AnswerResult> exchange_turn(App& app, const PreparedTurn& turn, const std::string& prompt,
                                                   EndOfTurnTiming timing, const DeltaStep& delta_step) {
    support::http::Request request;
    request.method = "POST";
    request.url = account::resolve_api_base_url() + k_question_detection_path;
    request.headers = account::backend_headers(&turn.token, true);
    request.headers.emplace_back("X-Vorn-Selection-Version", "6");
    request.headers.emplace_back("X-Vorn-Answer-Cues", "1");
    request.headers.emplace_back("Accept", "text/event-stream");
    request.body = compact(
        json{{"model", "gpt-4o-mini"}, {"systemPrompt", "Answer the completed speech turn."}, {"userPrompt", prompt}});
    request.timeout = timing.request_limit;

    std::unique_ptr<chat::StreamedReply> reply;
    // A failure to open the stream becomes a code here, so the caller treats it like an error
    // found in the reply.
    try {
        reply = co_await chat::StreamedReply::open(app.runtime(), std::move(request));
    } catch (const std::exception&) {
        co_return ReplyError{"transport"};
    }
    AnswerResult result = co_await read_answer_reply(*reply, delta_step);
    co_return result;
}

// A failure before any streamed text has no request yet, so one is made with the turn's text as
// its question; if the queue is full, the events alone tell of the failure.
void finish_with_error(App& app, RealtimeSession& s, const std::optional<std::string>& turn_request_id,
                       const std::string& turn_text, const std::string& code) {
    if (auto id = ensure_turn_request(s.requests, turn_request_id, turn_text)) {
        // A request just made is not the active one, and the generation ended below is the active
        // one.
        if (s.requests.active_request_id != *id) begin_request_generation(s.requests, *id, new_uuid_v4());
        if (ListenRequest* request = find_listen_request(s.requests, *id)) {
            request->question = turn_text;
            ++request->version;
        }
        finish_active_generation(s.requests, false);
    }
    emit_listen_requests(app, s.requests);
    emit_answer_error(app, k_turn_failed);
    log()->warn("[realtime][end-of-turn] failed reason={}", code);
}

// Ends a turn that got its answer, in one of two ways: a streamed turn already has its request and
// text, while an answer that came without streamed text gets its request, generation and text
// here.
void finish_with_answer(App& app, RealtimeSession& s, const std::optional<std::string>& turn_request_id,
                        const std::string& turn_text, const Answer& answer, std::uint64_t elapsed_ms) {
    const std::string question = answer.question.value_or(turn_text);
    auto id = ensure_answer_request(s.requests, turn_request_id, question, turn_text);
    if (!id) {
        emit_answer_error(app, k_request_limit_reached);
        return;
    }
    if (ListenRequest* request = find_listen_request(s.requests, *id)) {
        request->translation_language = read_context_language(s.context_json);
        request->question = question;
        ++request->version;
    }
    const bool streamed = turn_request_id.has_value();
    if (!streamed) {
        begin_request_generation(s.requests, *id, new_uuid_v4());
        // Feeding the whole answer as one fragment sends it through the same cutting as a streamed
        // one.
        append_answer_delta(s.requests, answer.answer);
    }
    std::optional<ListenRequest> snapshot = finish_active_generation(s.requests, true);
    // The cues are set after the generation has ended, so the snapshot is taken again to carry
    // them.
    if (ListenRequest* request = find_listen_request(s.requests, *id)) {
        request->cues = answer.cues;
        snapshot = clone_listen_request(*request);
    }
    s.current_question = question;
    emit_question_promoted(app, question, 1.0);
    if (!streamed) emit_answer_start(app, question);
    emit_answer_chunk(app, answer.answer, question);
    if (snapshot) emit_request_updated(app, *snapshot);
    emit_listen_requests(app, s.requests);
    emit_answer_end(app, answer.answer, question);
    log()->info("[realtime][end-of-turn] answered elapsed_ms={}", elapsed_ms);
}

}  // namespace

TurnOutcome take_finished_turn(TurnCollector& turn, Instant now, std::chrono::nanoseconds settle) {
    // With settle at 600 ms and speech stopped at 10.0 s, 10.5 s is too early and 10.6 s is
    // settled; without a recorded stop nothing is.
    const auto settled = [&] {
        return turn.speech_stopped_at && now >= *turn.speech_stopped_at && now - *turn.speech_stopped_at >= settle;
    };
    // Comes before the look at pending, so an overflowed turn is given up even with segments that
    // are not final yet.
    if (turn.overflow && !turn.speech_active && settled()) {
        flush_transcript_segments(turn);
        return {TurnOutcome::Kind::too_large};
    }
    if (turn.speech_active) return {};
    // Nothing is taken while a segment may still change; the turn stays in the collector for a
    // later pass.
    if (turn.pending.empty() ||
        std::any_of(turn.pending.begin(), turn.pending.end(), [](const auto& s) { return !s.is_final; }))
        return {};
    if (!settled()) return {};

    std::vector<TranscriptSegment> segments = turn.pending;
    // Sorts by order, then content index: (2,0), (1,1), (1,0) become (1,0), (1,1), (2,0). Equal
    // keys keep their order in pending.
    std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
        return std::pair(a.order, a.content_index) < std::pair(b.order, b.content_index);
    });
    std::vector<std::string_view> texts;
    for (const auto& segment : segments)
        if (auto text = support::trim_white_space(segment.text); !text.empty()) texts.push_back(text);
    std::string text = support::join(texts, "\n");
    // Comes before the checks on the text, so a blank or too long turn is used up as well and does
    // not come back in the next pass.
    flush_transcript_segments(turn);

    if (text.empty()) return {};
    if (support::utf16_length(text) > TurnCollector::k_max_utf16_units) return {TurnOutcome::Kind::too_large};
    return {TurnOutcome::Kind::text, std::move(text)};
}

// Counts quotes and escapes: a text of the letter a and a line feed is 5 units, and a character
// outside the basic plane counts 2.
std::size_t json_utf16_length(const json& value) { return support::utf16_length(compact(value)); }

std::string build_answer_presentation(std::string_view context_json, const std::optional<std::string>& documents) {
    json preferences = support::parse_json_or_discarded(context_json);
    if (preferences.is_discarded()) preferences = nullptr;
    json context = {{"documents", documents ? json(*documents) : json(nullptr)},
                    {"preferences", std::move(preferences)},
                    {"presentation", k_presentation}};
    if (json_utf16_length(context) > k_max_context_utf16_units) context.erase("presentation");
    // The estimate in shorten_documents may miss, so it is repeated up to 8 times. Without
    // documents the loop ends at once, and the result may then still be over the limit;
    // build_turn_request_body measures again.
    for (int round = 0; round < 8; ++round) {
        const std::size_t size = json_utf16_length(context);
        if (size <= k_max_context_utf16_units || !shorten_documents(context, k_max_context_utf16_units, size)) break;
    }
    return compact(context);
}

// Fits the context to the turn, not the turn to the context: the transcript stays whole. The
// context goes in as JSON text inside a string, so its quotes are escaped a second time and
// {"a":1}, 7 units alone, takes 11 here.
json build_turn_request_body(const std::string& turn_text, const std::string& context_text) {
    json body = {{"context", context_text}, {"transcript", turn_text}};
    if (json_utf16_length(body) <= k_max_prompt_utf16_units) return body;

    json context = support::parse_json_or_discarded(context_text);
    if (!context.is_discarded()) {
        if (context.is_object()) context.erase("presentation");
        for (int round = 0; round < 8; ++round) {
            body = {{"context", compact(context)}, {"transcript", turn_text}};
            const std::size_t size = json_utf16_length(body);
            if (size <= k_max_prompt_utf16_units || !shorten_documents(context, k_max_prompt_utf16_units, size)) break;
        }
        // The last round may have shortened the context after body was built from it.
        body["context"] = compact(context);
    }
    // Last resort. A transcript too long by itself still leaves the body over the limit, which
    // request_turn_answer checks before sending.
    if (json_utf16_length(body) > k_max_prompt_utf16_units) body["context"] = "";
    return body;
}

std::optional<std::string> read_context_language(std::string_view context_json) {
    const json context = support::parse_json_or_discarded(context_json);
    if (!context.is_object()) return std::nullopt;
    auto it = context.find("language");
    // "auto" and "" both mean no translation.
    if (it == context.end() || !it->is_string() || it->get_ref<const std::string&>() == "auto" ||
        it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> create_turn_listen_request(ListenRequestQueue& queue, std::string question,
                                                      const std::string& turn_text) {
    // A full queue turns the new request down; requests already there are not pushed out.
    if (queue.items.size() >= ListenRequestQueue::k_max_requests) return std::nullopt;
    return add_listen_request(queue, new_listen_request(std::move(question), turn_text)).id;
}

std::optional<std::string> create_placeholder_request(ListenRequestQueue& queue, const std::string& turn_text) {
    return create_turn_listen_request(queue, k_placeholder_question, turn_text);
}

std::optional<std::string> ensure_turn_request(ListenRequestQueue& queue, const std::optional<std::string>& existing,
                                               const std::string& turn_text) {
    if (existing) return existing;
    return create_turn_listen_request(queue, turn_text, turn_text);
}

std::optional<std::string> ensure_answer_request(ListenRequestQueue& queue, const std::optional<std::string>& existing,
                                                 const std::string& question, const std::string& turn_text) {
    if (existing) return existing;
    return create_turn_listen_request(queue, question, turn_text);
}

// One pass: takes a finished turn if there is one, asks for the answer and writes the result back.
// The references to state and sender stay valid across the suspensions because run_end_of_turn
// owns both and awaits this call.
boost::asio::awaitable<void> request_turn_answer(const std::shared_ptr<RealtimeState>& state, const WriterSender& sender,
                                                 App& app, EndOfTurnTiming timing) {
    std::optional<PreparedTurn> prepared;
    try {
        prepared = state->session.with([&](RealtimeSession& s) -> std::optional<PreparedTurn> {
            // Checked before the turn is taken, so a session that is busy or paused does not lose
            // a turn to this pass.
            if (!s.is_current(sender) || !s.active || s.paused || s.turn_request_in_flight || s.response_in_flight ||
                s.requests.active_request_id || s.requests.queued_request_id || !s.token)
                return std::nullopt;
            TurnOutcome outcome = take_finished_turn(s.turn_collector, Clock::now(), timing.settle);
            if (outcome.kind == TurnOutcome::Kind::nothing) return std::nullopt;
            if (outcome.kind == TurnOutcome::Kind::too_large) {
                log()->warn("[realtime][end-of-turn] failed reason={}", "turn_too_large");
                emit_answer_error(app, k_turn_too_long);
                return std::nullopt;
            }
            // Set under the same lock that took the turn, so no other pass can start a second
            // request meanwhile.
            s.turn_request_in_flight = true;
            return PreparedTurn{std::move(outcome.text), build_answer_presentation(s.context_json, s.document_context),
                                *s.token, s.turn_epoch};
        });
    } catch (const std::exception&) {
        co_return;  // a poisoned record: this pass does nothing
    }
    if (!prepared) co_return;
    const PreparedTurn& turn = *prepared;

    const auto started = Clock::now();
    const std::string prompt = compact(build_turn_request_body(turn.turn_text, turn.context_text));
    std::optional<std::string> turn_request_id;  // the listen request made at the first answer text
    // Stands as the result if the prompt is still over the limit: nothing is sent, and the turn
    // ends through finish_with_error.
    AnswerResult result = ReplyError{"turn_too_large"};
    if (support::utf16_length(prompt) <= k_max_prompt_utf16_units) {
        log()->info("[realtime][end-of-turn] started version=6 transcript_chars={}",
                    support::char_count(turn.turn_text));
        // Nothing returned means the fragment was taken; otherwise the text is the code for why it
        // was not.
        const DeltaStep delta_step = [&](const std::string& delta) -> std::optional<std::string> {
            try {
                return state->session.with([&](RealtimeSession& s) -> std::optional<std::string> {
                    if (!s.is_current(sender) || s.turn_epoch != turn.epoch || !s.active || s.paused)
                        return "cancelled";
                    // The request is made at the first text, so a turn ignored without any text
                    // leaves no entry in the queue.
                    if (!turn_request_id) {
                        auto id = create_placeholder_request(s.requests, turn.turn_text);
                        if (!id) return "request_limit";
                        // Has to come before append_answer_delta, which writes to the active
                        // request and gives nothing without one.
                        begin_request_generation(s.requests, *id, new_uuid_v4());
                        turn_request_id = id;
                        emit_answer_start(app, k_placeholder_question);
                    }
                    auto request = append_answer_delta(s.requests, delta);
                    if (!request) return "inactive_request";
                    // Measured after the fragment was added but before the events, so the fragment
                    // that goes over the limit is not sent to the windows from here.
                    if (support::utf16_length(request->answer) > k_max_answer_utf16_units) return "stream_limit";
                    emit_answer_chunk(app, request->answer, request->question);
                    emit_request_updated(app, *request);
                    return std::nullopt;
                });
            } catch (const std::exception&) {
                return "cancelled";  // a poisoned record; the end drops the result
            }
        };
        result = co_await exchange_turn(app, turn, prompt, timing, delta_step);
    }
    const auto elapsed_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());

    try {
        state->session.with([&](RealtimeSession& s) {
            // Returns before the flag is cleared: code that changes the epoch for the same sender
            // has to clear turn_request_in_flight too, or later passes would find the session
            // busy.
            if (!s.is_current(sender) || s.turn_epoch != turn.epoch) return;  // paused or replaced: dropped
            s.turn_request_in_flight = false;
            if (std::holds_alternative<NoAnswer>(result)) {
                log()->info("[realtime][end-of-turn] ignored elapsed_ms={}", elapsed_ms);
            } else if (const std::string* code = result_code(result)) {
                finish_with_error(app, s, turn_request_id, turn.turn_text, *code);
            } else {
                finish_with_answer(app, s, turn_request_id, turn.turn_text, std::get<Answer>(result), elapsed_ms);
            }
        });
    } catch (const std::exception&) {
        // A poisoned record: the result is dropped.
    }
}

boost::asio::awaitable<void> run_end_of_turn(std::shared_ptr<RealtimeState> state, WriterSender sender, App& app,
                                             EndOfTurnTiming timing) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        // Taken before the pass, so the cadence runs from start to start: at 100 ms a pass of 30
        // ms waits 70 more, and one of 250 ms is followed by the next without a wait. Passes of
        // one loop do not overlap, since each is awaited.
        const auto deadline = Clock::now() + timing.cadence;
        bool current = false;
        try {
            current = state->session.with([&](RealtimeSession& s) { return s.is_current(sender); });
        } catch (const std::exception&) {
            current = false;  // a poisoned record can no longer tell whose connection it is
        }
        if (!current) co_return;
        co_await request_turn_answer(state, sender, app, timing);
        timer.expires_at(deadline);
        auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) co_return;  // the runtime is stopping
    }
}

void start_end_of_turn_loop(App& app, std::shared_ptr<RealtimeState> state, WriterSender sender,
                            EndOfTurnTiming timing) {
    // State and sender move into the coroutine's frame and live as long as the loop; app is held
    // by reference and must outlive it.
    app.runtime().spawn(run_end_of_turn(std::move(state), std::move(sender), app, timing), [](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            log()->error("[realtime][end-of-turn] task failed: {}", error.what());
        } catch (...) {
        }
    });
}

}  // namespace vorn::realtime
