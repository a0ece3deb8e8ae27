/*
 * Feeds server messages to the handler and checks the session state, the emitted events and the
 * messages queued in reply. A message counts if its sender belongs to the session's current
 * connection; text deltas and the end of an answer must also match the active response, though
 * token totals are added for other responses too. The scheduler is replaced by a counter, so a
 * finished answer can be seen to ask for the next one without starting it. Answer tests start a
 * generation, drop the set-up events where they would disturb, and compare the rest in order.
 */
#include "realtime/connection/server_events.hpp"

#include "account/backend.hpp"
#include "realtime/answers/answer_events.hpp"
#include "realtime/context/session_update.hpp"
#include "realtime_fixture.hpp"
#include "usage_outbox/outbox_store.hpp"

#include <limits>

namespace vorn::realtime {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace ws = support::websocket;

constexpr const char* k_instructions = "Answer briefly.";

struct ServerEventsTest : testing::RealtimeFixture {
    std::shared_ptr<WriterChannel> channel = go_live({"fr", "en"});
    // Built on the same channel as the session's writer, so the handler takes its messages as
    // those of the current connection.
    WriterSender sender{channel};

    int scheduler_runs = 0;
    // Stands in for the scheduler. It captures this fixture, so it must not be kept beyond the
    // test.
    SchedulerRun count_runs = [this](App&, RealtimeSession&) { ++scheduler_runs; };

    void feed(const std::string& text) {
        handle_realtime_server_event(app, *state, sender, text, k_instructions, count_runs);
    }
    void feed_json(const nlohmann::json& event) { feed(event.dump()); }

    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        return state->session.with(std::forward<Fn>(fn));
    }
    // Takes the events and leaves none, unlike event_names(), so consecutive checks do not see the
    // same event twice.
    std::vector<std::pair<std::string, Json>> take_events() {
        std::lock_guard lock(emitted_mutex);
        return std::exchange(emitted, {});
    }
    // Keeps whole messages, not just their text, because some tests must tell a close from a text
    // message.
    std::vector<ws::Message> drain() {
        std::vector<ws::Message> out;
        while (auto m = channel->try_pop()) out.push_back(std::move(*m));
        return out;
    }

    // A request answering through the realtime service: generation "gen-1",
    // bound to response "resp_1", the answer request sent 40 ms ago.
    std::string start_generation() {
        return with([](RealtimeSession& s) {
            auto& request = add_listen_request(s.requests, new_listen_request("What is ACID?", ""));
            // Leaves the request at version 2: adding it gives 1 and starting the generation gives
            // 2.
            begin_request_generation(s.requests, request.id, "gen-1");
            s.current_question = "What is ACID?";
            s.response_in_flight = true;
            // Dated back so that the time to the first token has a known lower bound of 40 ms.
            s.response_requested_at = std::chrono::steady_clock::now() - 40ms;
            s.requests.active_response_id = "resp_1";
            return s.requests.items.back().id;
        });
    }
    ListenRequest request(const std::string& id) {
        return with([&](RealtimeSession& s) { return clone_listen_request(*find_listen_request(s.requests, id)); });
    }
};

std::vector<std::string> names_of(const std::vector<std::pair<std::string, Json>>& events) {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events) names.push_back(name);
    return names;
}

// The type can be changed because the service's two names for a text delta must be handled alike.
nlohmann::json text_delta(const std::string& response_id, const std::string& delta,
                          const char* type = "response.output_text.delta") {
    return {{"type", type}, {"response_id", response_id}, {"delta", delta}};
}

// Takes the response whole, so a test can leave out its status or usage.
nlohmann::json done(const nlohmann::json& response) { return {{"type", "response.done"}, {"response", response}}; }

TEST_F(ServerEventsTest, SessionCreatedQueuesTheSessionUpdateOnTheWriter) {
    feed(R"({"type":"session.created","session":{}})");
    const auto sent = drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, ws::Kind::text);
    // The update must carry the instructions passed to the handler and the languages set by
    // go_live(), in that order of languages.
    EXPECT_EQ(sent[0].data, build_session_update(k_instructions, {"fr", "en"}).dump());
    EXPECT_TRUE(take_events().empty());
}

TEST_F(ServerEventsTest, SpeechTurnGivesDeltasThenOneCleanedFinalSegment) {
    // The last audio is 120 ms old, so the transcription time measured at the final text must be
    // at least that.
    with([](RealtimeSession& s) { s.last_audio_at = std::chrono::steady_clock::now() - 120ms; });
    // Registers item_0 first, which gives it order 0 and item_1 order 1.
    feed(R"({"type":"input_audio_buffer.committed","item_id":"item_0"})");
    feed(R"({"type":"input_audio_buffer.speech_started","item_id":"item_1"})");
    feed(R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"item_1","content_index":0,"delta":"Is it"})");
    feed(R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"item_1","content_index":0,"delta":" done?"})");
    feed(R"({"type":"input_audio_buffer.speech_stopped"})");
    // The double space and the repeated sentence are there to be cleaned: the final text must come
    // out as "Is it done?".
    feed(R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"item_1","content_index":0,"transcript":"Is it  done? Is it done?"})");
    // The same part again: dropped, no event and no new timings.
    feed(R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"item_1","content_index":0,"transcript":"Other"})");

    // The time was stamped by the handler and can't be known beforehand, so it is read back from
    // the item's registry entry.
    const auto timestamp = with([](RealtimeSession& s) { return s.item_registry.items.at("item_1").second; });
    auto segment = [&](const char* text, bool final) {
        // Keys keep the order in which they are added, and the segments are compared as text, so
        // this order is part of the check.
        Json j = Json::object();
        j["text"] = text;
        j["isFinal"] = final;
        j["itemId"] = "item_1";
        j["contentIndex"] = 0;
        j["order"] = 1;  // committed item_0 came first
        j["timestamp"] = timestamp;
        return j;
    };
    const auto events = take_events();
    // Four events from seven messages: the commit, the start and stop of speech and the repeated
    // final text emit nothing.
    ASSERT_EQ(names_of(events), (std::vector<std::string>{"realtime:transcript-delta", "realtime:transcript-delta",
                                                          "realtime:transcript-final", "realtime:debug-metrics"}));
    EXPECT_EQ(events[0].second.dump(), segment("Is it", false).dump());
    EXPECT_EQ(events[1].second.dump(), segment(" done?", false).dump());
    EXPECT_EQ(events[2].second.dump(), segment("Is it done?", true).dump());
    const Json& metrics = events[3].second;
    // No answer was requested, so just the transcription time has a value; the two answer times
    // are null.
    EXPECT_EQ(metrics.dump().rfind(R"({"sttMs":)", 0), 0u);
    EXPECT_NE(metrics.dump().find(R"(,"firstTokenMs":null,"totalAnswerMs":null,"updatedAt":)"), std::string::npos);
    EXPECT_GE(metrics["sttMs"].get<std::uint64_t>(), 120u);
    EXPECT_GT(metrics["updatedAt"].get<std::uint64_t>(), 0u);

    with([](RealtimeSession& s) {
        // The two deltas and the final text belong to one part, so they end up as a single pending
        // segment holding the final text.
        ASSERT_EQ(s.turn_collector.pending.size(), 1u);
        EXPECT_EQ(s.turn_collector.pending[0].text, "Is it done?");
        EXPECT_TRUE(s.turn_collector.pending[0].is_final);
        EXPECT_TRUE(s.turn_collector.speech_stopped_at.has_value());
        EXPECT_FALSE(s.turn_collector.speech_active);
        EXPECT_EQ(s.recent_transcript_lines, std::deque<std::string>{"Is it done?"});
        EXPECT_TRUE(s.transcript_final_since_delta);
        EXPECT_TRUE(s.last_transcript_at.has_value());
    });
}

TEST_F(ServerEventsTest, PausedTranscriptsReachTheWindowsButNotTheTurn) {
    // The pause is set before the speech starts, so no part of this turn may reach the collector.
    with([](RealtimeSession& s) { s.paused = true; });
    feed(R"({"type":"input_audio_buffer.speech_started","item_id":"item_1"})");
    // This delta has no content_index and is still accepted.
    feed(R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"item_1","delta":"Hi"})");
    feed(R"({"type":"input_audio_buffer.speech_stopped"})");
    EXPECT_EQ(event_names(), std::vector<std::string>{"realtime:transcript-delta"});
    with([](RealtimeSession& s) {
        // While paused, speech is still shown and recorded in the live transcript, but with
        // nothing pending and no stop time it can't lead to an answer.
        EXPECT_TRUE(s.turn_collector.pending.empty());
        EXPECT_FALSE(s.turn_collector.speech_stopped_at.has_value());
        EXPECT_EQ(s.item_registry.items.count("item_1"), 1u);
        ASSERT_EQ(s.live_transcript.entries.size(), 1u);
        EXPECT_EQ(s.live_transcript.entries[0].text, "Hi");
    });
}

TEST_F(ServerEventsTest, StreamedAnswerGivesStartChunksAndEndAndCountsUsage) {
    const std::string id = start_generation();
    // Creates the outbox row that the final count is written to; the session is tied to it by the
    // same reservation id below.
    usage_outbox::reserve_usage(*outbox, account::resolve_api_base_url(), "user-1", "res-1");
    with([](RealtimeSession& s) {
        s.reservation_id = "res-1";
        // Starts above zero, so that the stored result shows a running total: 100 plus 42 gives
        // 142.
        s.session_total_tokens = 100;
        // The scheduler bound the response itself in this fixture; rebind it
        // through "response.created" instead.
        s.requests.active_response_id.reset();
    });
    feed(R"({"type":"response.created","response":{"id":"resp_1","metadata":{"generation_id":"gen-1"}}})");
    EXPECT_EQ(with([](RealtimeSession& s) { return s.requests.active_response_id; }), "resp_1");
    // A response created by someone else does not take the generation over.
    feed(R"({"type":"response.created","response":{"id":"resp_x","metadata":{"generation_id":"gen-0"}}})");
    // If this delta were accepted, the version and the texts checked below would be different.
    feed_json(text_delta("resp_x", "ignored"));

    feed_json(text_delta("resp_1", "ACID is"));
    feed_json(text_delta("resp_1", " atomic.", "response.text.delta"));
    feed_json(done({{"id", "resp_1"}, {"status", "completed"}, {"usage", {{"total_tokens", 42}}}}));

    const auto events = take_events();
    // The first delta gives five events, including the start and the time to the first token; the
    // second gives three, and the end gives four.
    ASSERT_EQ(names_of(events),
              (std::vector<std::string>{"realtime:response-delta", "realtime:request-updated", "realtime:answer-start",
                                        "realtime:debug-metrics", "realtime:answer-chunk", "realtime:response-delta",
                                        "realtime:request-updated", "realtime:answer-chunk", "realtime:response-done",
                                        "realtime:request-updated", "realtime:answer-end", "realtime:debug-metrics"}));
    EXPECT_EQ(events[0].second, Json("ACID is"));
    EXPECT_EQ(events[1].second["version"], 3);  // created 1, generating 2, then one per delta
    EXPECT_EQ(events[2].second.dump(), R"({"question":"What is ACID?"})");
    EXPECT_GE(events[3].second["firstTokenMs"].get<std::uint64_t>(), 40u);
    EXPECT_TRUE(events[3].second["totalAnswerMs"].is_null());
    // A chunk carries the whole answer so far, while a response-delta carries just the new text.
    EXPECT_EQ(events[4].second.dump(), R"({"accumulated":"ACID is","question":"What is ACID?"})");
    EXPECT_EQ(events[5].second, Json(" atomic."));
    EXPECT_EQ(events[7].second.dump(), R"({"accumulated":"ACID is atomic.","question":"What is ACID?"})");
    EXPECT_EQ(events[9].second["status"], "answered");
    EXPECT_EQ(events[10].second.dump(), R"({"answer":"ACID is atomic.","question":"What is ACID?"})");
    EXPECT_FALSE(events[11].second["totalAnswerMs"].is_null());

    EXPECT_EQ(request(id).status, ListenRequestStatus::answered);
    // The finished answer hands over to the scheduler exactly once.
    EXPECT_EQ(scheduler_runs, 1);
    with([](RealtimeSession& s) {
        // The total is raised, and the fields of the running answer are cleared so that the next
        // generation can start.
        EXPECT_EQ(s.session_total_tokens, 142u);
        EXPECT_FALSE(s.answer_started);
        EXPECT_FALSE(s.response_in_flight);
        EXPECT_FALSE(s.response_requested_at.has_value());
        EXPECT_TRUE(s.answer_text.empty());
        EXPECT_FALSE(s.requests.active_request_id.has_value());
    });
    // Reads the stored row itself, so this also shows that the count was written to the database
    // and not just kept in the session.
    const auto total = outbox->connection().with([](SQLite::Database& db) {
        return db.execAndGet("SELECT total FROM listen_usage_outbox WHERE reservation='res-1'").getInt64();
    });
    EXPECT_EQ(total, 142);
}

TEST_F(ServerEventsTest, DeltaInsideAHeldBackTagShowsNoNewText) {
    start_generation();
    // The tag is cut in two. Its first half looks like the start of a hidden section, so it is
    // held back together with the line break before it, and "Yes." is shown.
    feed_json(text_delta("resp_1", "Yes.\n<vorn_"));
    feed_json(text_delta("resp_1", "followups>"));
    std::vector<Json> deltas, chunks;
    for (const auto& [name, payload] : take_events()) {
        if (name == "realtime:response-delta") deltas.push_back(payload);
        if (name == "realtime:answer-chunk") chunks.push_back(payload["accumulated"]);
    }
    // The second delta completes the tag and adds nothing visible, yet both events are still sent:
    // one with an empty text, the other with the same answer again.
    EXPECT_EQ(deltas, (std::vector<Json>{Json("Yes."), Json("")}));
    EXPECT_EQ(chunks, (std::vector<Json>{Json("Yes."), Json("Yes.")}));
    EXPECT_EQ(with([](RealtimeSession& s) { return s.answer_text; }), "Yes.");
}

TEST_F(ServerEventsTest, UnfinishedResponseIsInterrupted) {
    struct Case {
        const char* name;
        nlohmann::json status;  // null: no status member
    };
    // Anything but "completed" counts as unfinished, including a status that is unknown or not
    // there.
    const Case cases[] = {{"cancelled", "cancelled"}, {"failed", "failed"}, {"incomplete", "incomplete"},
                          {"missing", nullptr},        {"other text", "weird"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round adds a new request under the same generation and response ids; this works
        // because the round before has ended its own.
        const std::string id = start_generation();
        feed_json(text_delta("resp_1", "Partial"));
        take_events();
        nlohmann::json response = {{"id", "resp_1"}};
        if (!c.status.is_null()) response["status"] = c.status;
        feed_json(done(response));
        const auto events = take_events();
        EXPECT_EQ(names_of(events),
                  (std::vector<std::string>{"realtime:response-done", "realtime:request-updated",
                                            "realtime:answer-interrupted", "realtime:debug-metrics"}));
        // The comparison above does not stop the test when it fails, so the index is checked
        // before it is used.
        if (events.size() > 2) {
            EXPECT_TRUE(events[2].second.is_null());
        }
        EXPECT_EQ(request(id).status, ListenRequestStatus::incomplete);
    }
}

TEST_F(ServerEventsTest, TokenTotalsCountOnlyWholeNonNegativeNumbers) {
    struct Case {
        const char* name;
        nlohmann::json usage;  // null: no usage member
        std::uint64_t before;
        std::uint64_t after;
    };
    // The "saturates" case starts at max - 2 and adds 5: a plain sum would wrap round to 2, so the
    // total has to stop at max.
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"counted", {{"total_tokens", 7}}, 10, 17},
        {"zero", {{"total_tokens", 0}}, 10, 10},
        {"negative", {{"total_tokens", -3}}, 10, 10},
        {"fractional", {{"total_tokens", 2.5}}, 10, 10},
        {"a text", {{"total_tokens", "7"}}, 10, 10},
        {"no usage", nullptr, 10, 10},
        {"saturates", {{"total_tokens", 5}}, max - 2, max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        with([&](RealtimeSession& s) { s.session_total_tokens = c.before; });
        // There is no active response here, so these messages can change the token total and
        // nothing else.
        nlohmann::json response = {{"id", "resp_9"}, {"status", "completed"}};
        if (!c.usage.is_null()) response["usage"] = c.usage;
        feed_json(done(response));
        EXPECT_EQ(with([](RealtimeSession& s) { return s.session_total_tokens; }), c.after);
    }
    // None of those responses was the active one: no event, no scheduler run.
    EXPECT_TRUE(take_events().empty());
    // The scheduler is asked when the active answer ends, and not merely because a response was
    // reported as done.
    EXPECT_EQ(scheduler_runs, 0);
}

TEST_F(ServerEventsTest, DoneForAnotherResponseCountsTokensButLeavesTheRequest) {
    const std::string id = start_generation();
    feed_json(text_delta("resp_1", "Streaming"));
    take_events();
    // The tokens were used whichever response they belong to, so 9 is added, but the streaming
    // answer must go on.
    feed_json(done({{"id", "resp_other"}, {"status", "completed"}, {"usage", {{"total_tokens", 9}}}}));
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(request(id).status, ListenRequestStatus::generating);
    with([](RealtimeSession& s) {
        EXPECT_EQ(s.session_total_tokens, 9u);
        EXPECT_TRUE(s.answer_started);
        EXPECT_TRUE(s.response_in_flight);
    });
}

TEST_F(ServerEventsTest, ErrorOfTheActiveGenerationEndsIt) {
    const std::string id = start_generation();
    feed_json(text_delta("resp_1", "Part"));
    take_events();
    // Another generation's error only logs.
    feed(R"({"type":"error","error":{"message":"boom","event_id":"gen-0"}})");
    EXPECT_TRUE(take_events().empty());

    // The event_id names the generation the error belongs to, which is how it is told apart from
    // the one above.
    feed(R"({"type":"error","error":{"message":"Model overloaded","event_id":"gen-1"}})");
    const auto events = take_events();
    // An error ends the answer with answer-error and not with answer-interrupted, and the request
    // keeps its place as incomplete.
    ASSERT_EQ(names_of(events), (std::vector<std::string>{"realtime:request-updated", "realtime:answer-error"}));
    EXPECT_EQ(events[1].second, Json("Model overloaded"));
    EXPECT_EQ(request(id).status, ListenRequestStatus::incomplete);
    with([](RealtimeSession& s) {
        EXPECT_FALSE(s.answer_started || s.response_in_flight || s.response_requested_at.has_value());
        EXPECT_TRUE(s.answer_text.empty());
    });
    // An ordinary error neither cancels a response nor closes the connection.
    EXPECT_TRUE(drain().empty());

    // Without a message text the service's error reads "Realtime API error".
    start_generation();
    // Changes the id on the active request itself, so the error below matches through that field
    // and not through a fixed value.
    with([](RealtimeSession& s) { find_listen_request(s.requests, *s.requests.active_request_id)->generation_id = "gen-2"; });
    feed(R"({"type":"error","error":{"event_id":"gen-2"}})");
    EXPECT_EQ(take_events().back().second, Json("Realtime API error"));
}

TEST_F(ServerEventsTest, ProviderQuotaRefusalStopsTheSession) {
    // The refusal is recognised by the code or by the type: the last case has an unknown code and
    // is still caught by its type. None of them names a generation, so no answer has to be
    // running.
    const char* cases[] = {
        R"({"type":"error","error":{"message":"quota","code":"insufficient_quota"}})",
        R"({"type":"error","error":{"message":"billing","type":"billing_hard_limit_reached"}})",
        R"({"type":"error","error":{"code":"other","type":"billing_not_active"}})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        feed(text);
        EXPECT_EQ(event_names(), std::vector<std::string>{"realtime:service-unavailable"});
        const auto sent = drain();
        ASSERT_EQ(sent.size(), 1u);
        // The handler asks for the end of the connection by queuing a close message behind
        // whatever is waiting.
        EXPECT_EQ(sent[0].kind, ws::Kind::close);
        // The transport's end of the connection takes the writer, not the handler.
        EXPECT_TRUE(with([&](RealtimeSession& s) { return s.is_current(sender); }));
        // event_names() leaves the events in place, so without this the next round would see two.
        clear_events();
    }
}

TEST_F(ServerEventsTest, FailedTranscriptionGivesAnEmptyFinalSegment) {
    // after_final names the event that must follow the empty segment, and closes is the number of
    // messages queued.
    struct Case {
        const char* error;
        std::vector<std::string> after_final;
        std::size_t closes;
    };
    // An audio problem is reported and the session goes on; a used-up quota ends the session, as
    // it does for other errors.
    const Case cases[] = {
        {R"({"code":"audio_unintelligible"})", {"realtime:answer-error"}, 0},
        {R"({"code":"insufficient_quota"})", {"realtime:service-unavailable"}, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // A new item for each round, since the part of the first one has already been given its
        // final text.
        const std::string item = "item_" + std::to_string(n++);
        feed(R"({"type":"input_audio_buffer.speech_started","item_id":")" + item + R"("})");
        // Leaves an unfinished "Hal" in the turn, which the failure has to remove.
        feed(R"({"type":"conversation.item.input_audio_transcription.delta","item_id":")" + item +
             R"(","delta":"Hal"})");
        clear_events();
        feed(R"({"type":"conversation.item.input_audio_transcription.failed","item_id":")" + item +
             R"(","content_index":0,"error":)" + c.error + "}");
        const auto events = take_events();
        ASSERT_EQ(events.size(), 1 + c.after_final.size());
        // The empty final segment comes first, so that the partial text is settled before the
        // error is announced.
        EXPECT_EQ(events[0].first, "realtime:transcript-final");
        EXPECT_EQ(events[0].second["text"], "");
        EXPECT_EQ(events[0].second["isFinal"], true);
        EXPECT_EQ(events[0].second["itemId"], item);
        EXPECT_EQ(events[1].first, c.after_final[0]);
        if (events[1].first == "realtime:answer-error") {
            EXPECT_EQ(events[1].second, Json("Realtime transcription failed"));
        }
        EXPECT_EQ(drain().size(), c.closes);
        with([&](RealtimeSession& s) {
            // The turn in progress was abandoned.
            EXPECT_TRUE(s.turn_collector.pending.empty());
            // The item is noted as flushed, which marks it as dealt with although it gave no text.
            EXPECT_EQ(s.turn_collector.flushed_item_ids.back(), item);
        });
    }
}

TEST_F(ServerEventsTest, MessagesOfAnotherConnectionChangeNothing) {
    const std::string id = start_generation();
    with([](RealtimeSession& s) { s.reservation_id = "res-1"; });
    auto old_channel = std::make_shared<WriterChannel>();
    // Not the session's writer, so this stands for a connection that has been replaced but still
    // delivers messages.
    const WriterSender old_sender(old_channel);
    // One message for each kind handled in the tests above. Their ids match the active answer, so
    // the sender is the one reason to ignore them; even the quota errors must not close either
    // connection.
    const char* messages[] = {
        R"({"type":"session.created"})",
        R"({"type":"response.created","response":{"id":"resp_2","metadata":{"generation_id":"gen-1"}}})",
        R"({"type":"response.output_text.delta","response_id":"resp_1","delta":"x"})",
        R"({"type":"response.done","response":{"id":"resp_1","status":"completed","usage":{"total_tokens":5}}})",
        R"({"type":"input_audio_buffer.speech_started","item_id":"item_1"})",
        R"({"type":"input_audio_buffer.speech_stopped"})",
        R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"item_1","delta":"x"})",
        R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"item_1","transcript":"x"})",
        R"({"type":"conversation.item.input_audio_transcription.failed","item_id":"item_1","error":{"code":"insufficient_quota"}})",
        R"({"type":"error","error":{"event_id":"gen-1","code":"insufficient_quota"}})",
    };
    for (const char* text : messages) handle_realtime_server_event(app, *state, old_sender, text, k_instructions, count_runs);
    // The current connection's own junk is ignored too.
    for (const char* text : {"not json", "[1]", R"({"type":7})", R"({"type":"rate_limits.updated"})"}) feed(text);

    EXPECT_TRUE(event_names().empty());
    EXPECT_TRUE(drain().empty());
    EXPECT_FALSE(old_channel->try_pop().has_value());
    EXPECT_EQ(request(id).status, ListenRequestStatus::generating);
    // Version 2 is what start_generation() leaves, so the request was not touched even once.
    EXPECT_EQ(request(id).version, 2u);
    with([](RealtimeSession& s) {
        EXPECT_EQ(s.requests.active_response_id, "resp_1");
        EXPECT_EQ(s.session_total_tokens, 0u);
        EXPECT_TRUE(s.item_registry.items.empty());
        EXPECT_TRUE(s.live_transcript.entries.empty());
        EXPECT_TRUE(s.turn_collector.pending.empty());
        EXPECT_TRUE(s.answer_text.empty());
    });
}

// Works on a bare queue without the fixture. The request was added but no generation begun, so the
// delta has nowhere to go: the result is empty and the version stays at 1.
TEST(AnswerEvents, DeltaWithoutActiveGenerationChangesNothing) {
    ListenRequestQueue queue;
    add_listen_request(queue, new_listen_request("Q", ""));
    EXPECT_FALSE(append_answer_delta(queue, "text").has_value());
    EXPECT_TRUE(queue.items[0].raw_answer.empty());
    EXPECT_EQ(queue.items[0].version, 1u);
}

}  // namespace
}  // namespace vorn::realtime
