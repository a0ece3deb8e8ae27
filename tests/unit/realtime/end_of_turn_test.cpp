/*
 * Covers the path from a finished speech turn to a stored answer. The first tests drive the parts
 * alone: the line-by-line stream reader, the selection contract, the collector that decides when a
 * turn is over, and the builder that fits context into the prompt. The fixture then runs the real
 * loop against a local server with short timings: a test starts the loop, puts speech into the
 * session, and watches requests, emitted events and the request list. Events pile up until they
 * are cleared, so tests with several turns clear them before speaking again.
 */
#include "realtime/answers/end_of_turn.hpp"

#include "account/backend.hpp"
#include "realtime/answers/question_detection.hpp"
#include "realtime/connection/transcript.hpp"
#include "support/unicode_text.hpp"
#include "realtime_fixture.hpp"
#include "services/test_services.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vorn::realtime {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test_services::TestServices;

// Makes one complete stream line. dump() escapes line breaks inside texts, so an event cannot
// spill onto a second line, and no blank line is needed after it.
std::string data_line(const json& event) { return "data: " + event.dump() + "\n"; }
std::string delta_line(const std::string& text) { return data_line({{"type", "answer_delta"}, {"delta", text}}); }

// The content is JSON written as text inside JSON, so it is parsed a second time by the reader.
// The version is a json value so that tests can pass 6.0 or "6".
json contract(const json& content, const json& version = 6) {
    return {{"selectionVersion", version}, {"content", content.dump()}};
}
std::string completed_line(const json& content) {
    return data_line({{"type", "completed"}, {"response", contract(content)}});
}

std::string describe(const AnswerResult& result) {
    if (const auto* error = std::get_if<ReplyError>(&result)) return "error " + error->code;
    if (std::holds_alternative<NoAnswer>(result)) return "no answer";
    const auto& answer = std::get<Answer>(result);
    std::string cues;
    for (const auto& cue : answer.cues) cues += "[" + cue + "]";
    return "answer q=" + answer.question.value_or("<none>") + " a=" + answer.answer + " cues=" + cues;
}

// What one run of the reader gave: its outcome and the texts it handed on before that.
struct StreamRun {
    std::string result;  // "" when the reader still waits for more
    std::vector<std::string> deltas;
};

// Feeds the chunks in order, then ends the body unless `open_end`.
StreamRun read_stream(const std::vector<std::string>& chunks, bool open_end = false,
                      std::optional<std::string> refuse_delta = std::nullopt) {
    StreamRun run;
    // The delta is recorded before the refusal is returned, so a refused text still shows in the
    // list. Returning nullopt lets the stream go on.
    AnswerStreamReader reader([&](const std::string& delta) -> std::optional<std::string> {
        run.deltas.push_back(delta);
        return refuse_delta;
    });
    for (const auto& chunk : chunks)
        if (auto result = reader.feed(chunk)) {
            // The first result ends the run; later chunks are not fed.
            run.result = describe(*result);
            return run;
        }
    // Ending the body forces a verdict on whatever is still unfinished. With open_end this is
    // skipped and the result stays "".
    if (!open_end) run.result = describe(reader.finish());
    return run;
}

TEST(AnswerReplyStream, ReadsLinesEventsAndLimits) {
    // The number among the cues is not a text and must be dropped, which leaves [Paris].
    const json paris = {{"question", "Capital of France?"}, {"answer", "Paris."}, {"cues", {"Paris", 3}}};
    const std::string completed = completed_line(paris);
    // One byte above the limit of 200,000 for a line still waiting for its end; the case at the
    // limit uses the same text less one byte.
    const std::string long_line(200001, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string result;
        std::vector<std::string> deltas;
        bool open_end = false;
    };
    // The streamed pieces must add up to the completed answer: "Par" + "is. " matches "Paris."
    // once the trailing blank is trimmed. An empty delta is not handed on, and what follows the
    // completed event is ignored. The limit applies to the unterminated rest, not the chunk, so
    // 300,000 line breaks pass. UTF-8 is checked per line, which lets a character be split between
    // chunks. The text that would exceed 24,000 units is refused before it reaches the callback.
    const std::vector<Case> cases = {
        {"deltas then the matching answer (trailing blank trimmed)",
         {delta_line("Par"), delta_line(""), delta_line("is. ") + completed + delta_line("ignored")},
         "answer q=Capital of France? a=Paris. cues=[Paris]",
         {"Par", "is. "}},
        {"completed that differs from the streamed text", {delta_line("Rome."), completed}, "error invalid_stream", {"Rome."}},
        {"completed null after a delta", {delta_line("x"), completed_line({{"question", nullptr}, {"answer", nullptr}})},
         "error invalid_stream", {"x"}},
        {"completed null without a delta", {completed_line({{"question", nullptr}, {"answer", nullptr}})}, "no answer", {}},
        {"carriage returns, comments, event lines and data: without the blank are ignored",
         {": hi\r\nevent: x\r\n\r\ndata:" + json{{"type", "bogus"}}.dump() + "\n"}, "error incomplete_stream", {}},
        {"unknown type", {data_line({{"type", "ping"}})}, "error invalid_stream", {}},
        {"type not a text", {data_line({{"type", 1}})}, "error invalid_stream", {}},
        {"data line not JSON", {"data: {nope\n"}, "error invalid_stream", {}},
        {"delta not a text", {data_line({{"type", "answer_delta"}, {"delta", 5}})}, "error invalid_stream", {}},
        {"line not UTF-8", {"data: \xC3(\n"}, "error invalid_stream", {}},
        {"body ends inside a line", {delta_line("a"), "data: {"}, "error invalid_stream", {"a"}},
        {"an unterminated line of 200,001 bytes", {long_line.substr(0, 100000), long_line.substr(100000)},
         "error stream_limit", {}, true},
        {"200,000 waiting bytes are still read", {long_line.substr(1)}, "", {}, true},
        {"many lines in one large chunk count only their unterminated rest",
         {std::string(300000, '\n') + delta_line("ok")}, "", {"ok"}, true},
        {"streamed text over 24,000 UTF-16 units", {delta_line(std::string(24000, 'a')), delta_line("b")},
         "error stream_limit", {std::string(24000, 'a')}},
        {"\xC3\xA9 split across chunks", {"data: {\"type\":\"answer_delta\",\"delta\":\"\xC3", "\xA9\"}\n"}, "",
         {"\xC3\xA9"}, true},
        {"a 4-byte emoji split across three chunks",
         {"data: {\"type\":\"answer_delta\",\"delta\":\"\xF0\x9F", "\x98", "\x80\"}\n"}, "", {"\xF0\x9F\x98\x80"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamRun run = read_stream(c.chunks, c.open_end);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.deltas, c.deltas);
    }

    // The delta step's own refusal ends the reply with its code.
    EXPECT_EQ(read_stream({delta_line("a"), completed}, false, "cancelled").result, "error cancelled");
}

// Known reasons get a server_ prefix. Matching is case-sensitive, so "Timeout" falls to
// stream_failed, as do a number and a missing reason.
TEST(AnswerReplyStream, ServerErrorReasonsMapToCodes) {
    const std::vector<std::pair<json, std::string>> reasons = {
        {"timeout", "server_timeout"},
        {"output_limit", "server_output_limit"},
        {"content_filter", "server_content_filter"},
        {"invalid_output", "server_invalid_output"},
        {"stream_mismatch", "server_stream_mismatch"},
        {"provider_stream", "server_provider_stream"},
        {"provider_health", "server_provider_health"},
        {"incomplete_output", "server_incomplete_output"},
        {"Timeout", "stream_failed"},
        {42, "stream_failed"},
    };
    for (const auto& [reason, code] : reasons) {
        SCOPED_TRACE(reason.dump());
        EXPECT_EQ(read_stream({data_line({{"type", "error"}, {"reason", reason}})}).result, "error " + code);
    }
    EXPECT_EQ(read_stream({data_line({{"type", "error"}})}).result, "error stream_failed");
}

TEST(AnswerContract, ReadsTheSelectionContract) {
    const json ok = {{"question", "Why?"}, {"answer", "Because."}};
    struct Case {
        const char* name;
        json value;
        std::string result;
    };
    // The version must be the integer 6; 6.0 and "6" are refused. A null or missing question with
    // a null answer means no answer, but a question with a null answer is an error. A repeated
    // member is refused, where a plain nlohmann parse would keep the last one. In the cue case
    // "blue" is found at the end of "red then blue", so neither "red" nor the second "blue" can
    // follow it.
    const std::vector<Case> cases = {
        {"version 6", contract(ok), "answer q=Why? a=Because. cues="},
        {"version 6.0", contract(ok, 6.0), "error unsupported_contract"},
        {"version \"6\"", contract(ok, "6"), "error unsupported_contract"},
        {"version 5", contract(ok, 5), "error unsupported_contract"},
        {"not an object", json::array(), "error unsupported_contract"},
        {"content not a text", {{"selectionVersion", 6}, {"content", ok}}, "error invalid_body"},
        {"content not JSON", {{"selectionVersion", 6}, {"content", "{"}}, "error invalid_body"},
        {"content without answer", contract({{"question", "Why?"}}), "error invalid_body"},
        {"a member given twice",
         {{"selectionVersion", 6}, {"content", R"({"question":"a?","answer":"x","answer":"y"})"}}, "error invalid_body"},
        {"both null", contract({{"question", nullptr}, {"answer", nullptr}}), "no answer"},
        {"answer null without question", contract({{"answer", nullptr}}), "no answer"},
        {"text question, null answer", contract({{"question", "Why?"}, {"answer", nullptr}}), "error invalid_body"},
        {"no question member", contract({{"answer", "Yes."}}), "answer q=<none> a=Yes. cues="},
        {"blank question", contract({{"question", "   "}, {"answer", "Yes."}}), "error invalid_body"},
        {"question of 1,501 units", contract({{"question", std::string(1501, 'q')}, {"answer", "Yes."}}),
         "error invalid_body"},
        {"question of 1,500 units", contract({{"question", std::string(1500, 'q')}, {"answer", "Yes."}}),
         "answer q=" + std::string(1500, 'q') + " a=Yes. cues="},
        {"blank answer", contract({{"question", "Why?"}, {"answer", " \n"}}), "error invalid_body"},
        {"question a number", contract({{"question", 1}, {"answer", "Yes."}}), "error invalid_body"},
        {"cues that occur in order", contract({{"answer", "red then blue"}, {"cues", {"blue", 7, "red", "blue"}}}),
         "answer q=<none> a=red then blue cues=[blue]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(read_answer_contract(c.value)), c.result);
    }

    EXPECT_EQ(describe(read_json_reply(contract(ok).dump())), "answer q=Why? a=Because. cues=");
    // A body that is not JSON becomes an error result; no exception reaches the caller.
    EXPECT_EQ(describe(read_json_reply("<html>")), "error invalid_body");
    EXPECT_TRUE(is_event_stream("text/event-stream; charset=utf-8"));
    // The media type is compared case-sensitively, and a header with a non-ASCII byte is refused
    // even though it starts correctly.
    EXPECT_FALSE(is_event_stream("Text/event-stream"));
    EXPECT_FALSE(is_event_stream("application/json"));
    EXPECT_FALSE(is_event_stream("text/event-stream\xC3\xA9"));
    EXPECT_FALSE(is_event_stream(std::nullopt));
    EXPECT_EQ(collect_cue_texts(json::parse(R"(["a", 1, null, "b"])")), (std::vector<std::string>{"a", "b"}));
}

// Builds a segment marked as final; the order argument, not the time of adding, gives its place in
// the turn.
TranscriptSegment final_segment(const std::string& item, std::uint64_t order, std::string text) {
    return {std::move(text), true, item, 0, order, 0};
}

TEST(FinishedTurn, WaitsForSilenceAndFinalSegments) {
    // Times are passed in as offsets from this instant, so the silence rule is checked without
    // sleeping.
    const Instant stopped = std::chrono::steady_clock::now();
    TurnCollector turn;
    // The later segment is added first on purpose, to show below that the text is put in spoken
    // order.
    add_turn_segment(turn, final_segment("b", 2, " second "));
    add_turn_segment(turn, final_segment("a", 1, "first"));
    turn.speech_stopped_at = stopped;

    // One millisecond short of the 700 ms of silence. The next check uses a time before the stop,
    // which must not count as a long silence.
    EXPECT_EQ(take_finished_turn(turn, stopped + 699ms).kind, TurnOutcome::Kind::nothing);
    EXPECT_EQ(take_finished_turn(turn, stopped - 1s).kind, TurnOutcome::Kind::nothing);
    turn.speech_active = true;
    // Speech that has started again holds the turn back, although 2 s have passed since the
    // recorded stop.
    EXPECT_EQ(take_finished_turn(turn, stopped + 2s).kind, TurnOutcome::Kind::nothing);
    turn.speech_active = false;
    // A placeholder of speech whose transcript has not come yet keeps the turn open.
    turn.pending.push_back({"", false, "c", 0, 3, 0});
    EXPECT_EQ(take_finished_turn(turn, stopped + 2s).kind, TurnOutcome::Kind::nothing);
    turn.pending.pop_back();

    const TurnOutcome outcome = take_finished_turn(turn, stopped + 700ms);
    EXPECT_EQ(outcome.kind, TurnOutcome::Kind::text);
    // The segments are sorted by order, trimmed and joined with a line break.
    EXPECT_EQ(outcome.text, "first\nsecond");
    EXPECT_TRUE(turn.pending.empty());
    // Taking a turn clears the stop time, so each later step of this test has to set it again.
    EXPECT_FALSE(turn.speech_stopped_at);
    // The flushed ids keep the order in which the segments came in, "b" before "a", unlike the
    // text.
    EXPECT_EQ(turn.flushed_item_ids, (std::deque<std::string>{"b", "a"}));

    // Only white space: nothing, and still taken out.
    add_turn_segment(turn, final_segment("d", 4, "  \n "));
    turn.speech_stopped_at = stopped;
    EXPECT_EQ(take_finished_turn(turn, stopped + 1s).kind, TurnOutcome::Kind::nothing);
    EXPECT_TRUE(turn.pending.empty());

    // An overflowed turn is refused once the speech has settled.
    add_turn_segment(turn, final_segment("e", 5, std::string(16001, 'x')));
    EXPECT_TRUE(turn.overflow);
    turn.speech_stopped_at = stopped;
    // 16,001 characters overflow the turn. It is reported as too large rather than cut, and its
    // segments are cleared so that the next turn starts empty.
    EXPECT_EQ(take_finished_turn(turn, stopped + 1s).kind, TurnOutcome::Kind::too_large);
    EXPECT_TRUE(turn.pending.empty());
}

TEST(TurnRequestBody, FitsTheContextAndPrompt) {
    // Far more than the context may hold, so the builder has to shorten it.
    const std::string documents(50000, 'd');
    const std::string context = build_answer_presentation(R"({"language":"fr"})", documents);
    EXPECT_LE(support::utf16_length(context), k_max_context_utf16_units);
    const json parsed = json::parse(context);
    EXPECT_FALSE(parsed.contains("presentation"));
    EXPECT_EQ(parsed["preferences"], json({{"language", "fr"}}));
    // The documents must be cut down to fit, not dropped: a good part has to remain.
    EXPECT_GT(parsed["documents"].get<std::string>().size(), 15000u);

    // Preferences that cannot be parsed become null instead of failing the build, and here the
    // default presentation text is included.
    const json small = json::parse(build_answer_presentation("not json", std::nullopt));
    EXPECT_TRUE(small["documents"].is_null());
    EXPECT_TRUE(small["preferences"].is_null());
    // Pins the length of that default text, counted in characters, so a change to its wording is
    // likely to show here.
    EXPECT_EQ(support::char_count(small["presentation"].get<std::string>()), 695u);

    // Documents full of quotes grow when the context is written into the prompt.
    const std::string quoted = build_answer_presentation("null", std::string(20000, '"'));
    // Escaping doubles up: a quote takes 2 units in the context and 4 once that is a string in the
    // body, so 20,000 quotes left uncut would need 80,000. The context must therefore be fitted
    // again at this stage.
    const json body = build_turn_request_body(std::string(3000, 't'), quoted);
    EXPECT_LE(json_utf16_length(body), k_max_prompt_utf16_units);
    EXPECT_FALSE(body["context"].get<std::string>().empty());
    // With a transcript this long no room is left for context. A length of 2 is the pair of quotes
    // around an empty string.
    EXPECT_EQ(json_utf16_length(build_turn_request_body(std::string(20001, 't'), quoted)["context"]), 2u);

    EXPECT_EQ(read_context_language(R"({"language":"de"})"), "de");
    // "auto" names no target language, so it gives nullopt just like an empty or unreadable value.
    EXPECT_EQ(read_context_language(R"({"language":"auto"})"), std::nullopt);
    EXPECT_EQ(read_context_language(R"({"language":""})"), std::nullopt) << "an empty language is no translation";
    EXPECT_EQ(read_context_language("{"), std::nullopt);
}

// The session against the local services, with the task's timings shortened.
struct EndOfTurnSession : testing::RealtimeFixture {
    TestServices server;
    // A strong reference, so the record stays alive for as long as the fixture does.
    std::shared_ptr<RealtimeState> record;
    std::shared_ptr<WriterChannel> channel;
    // Shorter than the 700 ms the collector test waits for, to keep these tests quick.
    static constexpr auto k_settle = 300ms;

    EndOfTurnSession() {
        ::setenv("VORN_API_URL_DEV", server.base_url().c_str(), 1);
        record = app.states().weak<RealtimeState>().lock();
        channel = go_live();
        // The token goes into the request's authorization header, and the language here ends up on
        // the stored request.
        state->session.with([](RealtimeSession& s) {
            s.token = TestServices::k_default_token;
            s.context_json = R"({"language":"fr"})";
        });
    }
    // This body runs before the members are destroyed, so the writer is withdrawn and the runtime
    // shut down while the server and the record still exist.
    ~EndOfTurnSession() override {
        state->session.with([](RealtimeSession& s) { s.writer.reset(); });
        runtime.shutdown();
        ::unsetenv("VORN_API_URL_DEV");
    }

    // Starts the loop with a copy of the session's current sender. The writer has to be set by
    // then, because it is dereferenced without a check.
    void start() {
        const WriterSender sender = state->session.with([](RealtimeSession& s) { return *s.writer; });
        start_end_of_turn_loop(app, record, sender, EndOfTurnTiming{.cadence = 10ms, .settle = k_settle, .request_limit = 1500ms});
    }
    // Adds the text and marks the silence in one step inside the session, so the loop cannot see
    // one without the other. Speaking again with the same item id replaces the text that is still
    // pending.
    void speak(const std::string& item, std::uint64_t order, const std::string& text, bool final = true) {
        state->session.with([&](RealtimeSession& s) {
            add_turn_segment(s.turn_collector, {text, final, item, 0, order, 0});
            s.turn_collector.speech_active = false;
            s.turn_collector.speech_stopped_at = std::chrono::steady_clock::now();
        });
    }
    // Polls every 5 ms and gives false at the limit. Events from before the call count as well, so
    // an old one of the same name must be cleared first.
    bool wait_for_event(const std::string& name, std::chrono::milliseconds limit = 3s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& n : event_names())
                if (n == name) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Returns a copy, which can be examined after the session is released.
    std::vector<ListenRequest> requests() {
        return state->session.with([](RealtimeSession& s) { return s.requests.items; });
    }
};

TEST_F(EndOfTurnSession, OneRequestPerFinishedTurn) {
    start();
    speak("a", 1, "What is the capital", false);  // still being transcribed
    // Longer than the settle time, so it is the unfinished transcript, not the clock, that holds
    // the request back.
    std::this_thread::sleep_for(k_settle + 200ms);
    EXPECT_TRUE(server.requests_to(k_question_detection_path).empty());

    // Taken before speaking, so it is no later than the recorded stop. The time measured up to the
    // request can therefore not come out too short.
    const auto stopped = std::chrono::steady_clock::now();
    speak("a", 1, "What is the capital of France?");
    ASSERT_TRUE(server.wait_for_requests(k_question_detection_path, 1, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, k_settle);

    const auto sent = server.requests_to(k_question_detection_path).at(0);
    EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + TestServices::k_default_token);
    EXPECT_EQ(sent.header("x-app-client"), account::k_client_identification);
    EXPECT_EQ(sent.header("x-vorn-selection-version"), "6");
    EXPECT_EQ(sent.header("x-vorn-answer-cues"), "1");
    EXPECT_EQ(sent.header("accept"), "text/event-stream");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    const json body = json::parse(sent.body);
    EXPECT_EQ(body["model"], "gpt-4o-mini");
    EXPECT_EQ(body["systemPrompt"], "Answer the completed speech turn.");
    // The user prompt is itself JSON written as text and needs a second parse.
    EXPECT_EQ(json::parse(body["userPrompt"].get<std::string>())["transcript"], "What is the capital of France?");

    ASSERT_TRUE(wait_for_event("realtime:answer-end"));
    // Some ten rounds of the 10 ms loop, enough for a second request for the same turn to show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requests_to(k_question_detection_path).size(), 1u);
    const auto items = requests();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].question, "What is the capital of France?");
    EXPECT_EQ(items[0].answer, "Answer: What is the capital of France?");
    EXPECT_EQ(items[0].cues, (std::vector<std::string>{"What is the capital of France?"}));
    EXPECT_EQ(items[0].status, ListenRequestStatus::answered);
    EXPECT_EQ(items[0].translation_language, "fr");
    // The flag has to be cleared after the answer, as the second turn below depends on a new
    // request being made.
    EXPECT_FALSE(state->session.with([](RealtimeSession& s) { return s.turn_request_in_flight; }));
    const auto names = event_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "realtime:answer-start"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "realtime:question-promoted"), 1);
    // The placeholder question of the first streamed text.
    {
        std::lock_guard lock(emitted_mutex);
        for (const auto& [name, payload] : emitted)
            if (name == "realtime:answer-start") {
                // The real question is not known until the completed event, so the start event
                // carries an ellipsis.
                EXPECT_EQ(payload["question"], "\u2026");
            }
    }

    // A turn without a question: asked, nothing created, nothing emitted.
    clear_events();
    speak("b", 2, "Thanks, that is all.");
    ASSERT_TRUE(server.wait_for_requests(k_question_detection_path, 2, 3s));
    // There is no event to wait for here, so a fixed pause gives a wrong one time to appear.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_TRUE(event_names().empty());
}

TEST_F(EndOfTurnSession, FailedRepliesStillLeaveTheTurnsRequest) {
    // Four ways to fail: an error in mid-stream, a refused status, a final answer unlike the
    // streamed one, and silence until the 1500 ms request limit.
    const std::vector<std::pair<std::string, test_services::Reply>> replies = {
        {"server error after a delta",
         {.headers = {{"Content-Type", "text/event-stream"}},
          .chunks = {{0ms, delta_line("Half")}, {0ms, data_line({{"type", "error"}, {"reason", "timeout"}})}}}},
        {"rejected status", test_services::Reply::json(401, {{"code", "UNAUTHORIZED"}})},
        {"mismatched answer",
         {.headers = {{"Content-Type", "text/event-stream"}},
          .chunks = {{0ms, delta_line("One")}, {0ms, completed_line({{"question", "Q?"}, {"answer", "Two"}})}}}},
        {"stall past the limit", {.stall = true}},
    };
    start();
    std::uint64_t order = 0;
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        server.script("POST", k_question_detection_path, reply);
        // Without this the wait below would be met at once by the error event of the case before.
        clear_events();
        const std::string turn = "Turn " + std::to_string(++order) + "?";
        // Empties the list so that the single entry found afterwards belongs to this turn.
        state->session.with([](RealtimeSession& s) { s.requests.items.clear(); });
        speak("t" + std::to_string(order), order, turn);
        // The wait is longer than the default because the stalled case needs the settle time plus
        // the full request limit.
        ASSERT_TRUE(wait_for_event("realtime:answer-error", 5s));
        const auto items = requests();
        ASSERT_EQ(items.size(), 1u);
        // The turn's own words are kept as the question, even where the reply named another one,
        // such as "Q?" in the mismatched case.
        EXPECT_EQ(items[0].question, turn);
        EXPECT_EQ(items[0].status, ListenRequestStatus::incomplete);
        std::lock_guard lock(emitted_mutex);
        for (const auto& [event, payload] : emitted)
            if (event == "realtime:answer-error") {
                EXPECT_EQ(payload, "Could not answer the completed speech turn");
            }
    }
}

TEST_F(EndOfTurnSession, APauseCutsTheStreamingAnswer) {
    // The 400 ms gap after the first text leaves room for the pause to fall inside a running
    // answer.
    server.script("POST", k_question_detection_path,
                  {.headers = {{"Content-Type", "text/event-stream"}},
                   .chunks = {{0ms, delta_line("First ")},
                              {400ms, delta_line("second")},
                              {0ms, completed_line({{"question", "Q?"}, {"answer", "First second"}})}}});
    start();
    speak("a", 1, "Q?");
    ASSERT_TRUE(wait_for_event("realtime:answer-chunk"));
    // Waiting for the first chunk proves the answer is under way. Raising the epoch makes it
    // belong to an older turn, so the rest of its stream must be dropped.
    state->session.with([](RealtimeSession& s) {
        s.paused = true;
        ++s.turn_epoch;
        s.turn_request_in_flight = false;
    });
    // Outlasts the 400 ms gap, so the second text and the completed event would have been handled
    // by now if they still counted.
    std::this_thread::sleep_for(700ms);
    // The full list is compared, so a second chunk, an answer-end or an error event would fail the
    // test.
    EXPECT_EQ(event_names(), (std::vector<std::string>{"realtime:answer-start", "realtime:answer-chunk",
                                                       "realtime:request-updated"}));
}

TEST_F(EndOfTurnSession, AFullRequestListRefusesTheTurn) {
    state->session.with([](RealtimeSession& s) {
        // Fills the list to its maximum, so no further request can be added.
        for (std::size_t i = 0; i < ListenRequestQueue::k_max_requests; ++i)
            add_listen_request(s.requests, new_listen_request("old", ""));
    });
    // A streamed reply fails at its first text and gives the general message; a plain JSON reply
    // is refused when its answer is stored, and names the limit.
    const std::vector<std::pair<test_services::Reply, std::string>> replies = {
        // The built-in reply streams its answer: the first text finds no room.
        {{}, "Could not answer the completed speech turn"},
        {test_services::Reply::json(200, contract({{"question", "Q?"}, {"answer", "A."}})),
         "Listen request limit reached"},
    };
    start();
    for (std::uint64_t order = 1; const auto& [reply, message] : replies) {
        SCOPED_TRACE(message);
        // The first round keeps the server's built-in streaming reply; the JSON reply is scripted
        // from the second on.
        if (order > 1) server.script("POST", k_question_detection_path, reply);
        clear_events();
        speak("t" + std::to_string(order), order, "Q?");
        ++order;
        ASSERT_TRUE(wait_for_event("realtime:answer-error"));
        {
            // The app emits under the record's lock: never take that one while holding this one.
            std::lock_guard lock(emitted_mutex);
            for (const auto& [event, payload] : emitted)
                if (event == "realtime:answer-error") {
                    EXPECT_EQ(payload, message);
                }
        }
        // The refused turn must not push out an older request, so the count stays at the maximum.
        EXPECT_EQ(state->session.with([](RealtimeSession& s) { return s.requests.items.size(); }),
                  ListenRequestQueue::k_max_requests);
    }
}

}  // namespace
}  // namespace vorn::realtime
