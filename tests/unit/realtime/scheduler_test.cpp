/*
 * Checks how queued questions become answer requests, what holds them back, and how pausing, audio
 * and follow-ups act on the same session. Tests set session fields directly or call commands by
 * name, then read the writer channel for what was sent and the emitted events for what was
 * announced. One generation runs at a time: it starts from a queued request and ends through a
 * finished response, a stall, a pause or a failed send. Time limits are tested by passing in a
 * clock value, so those tests need no waiting.
 */
#include "realtime/answers/scheduler.hpp"

#include "realtime/connection/audio_commands.hpp"
#include "realtime/connection/server_events.hpp"
#include "realtime_fixture.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace vorn::realtime {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using S = ListenRequestStatus;
using Clock = std::chrono::steady_clock;

// The fixed 4 is the UUID version and [89ab] its variant bits; the letters must be lower case.
const std::regex k_uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

struct SchedulerTest : testing::RealtimeFixture {
    // This initializer runs after the base constructor, so state is already set when go_live()
    // uses it.
    std::shared_ptr<WriterChannel> channel = go_live();

    SchedulerTest() {
        state->session.with([](RealtimeSession& s) {
            // These two values come back in the sent message: the text opens the instructions, and
            // the limit of 600 is sent as 750.
            s.instructions = "Be brief.";
            s.max_output_tokens = 600;
        });
    }

    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        return state->session.with(std::forward<Fn>(fn));
    }
    // Puts a request straight into the list with the status and answer a test needs, without
    // running the scheduler. "recent words" is the transcript text that later shows up in the
    // source data. The id is returned by value, so it stays usable after the session is let go.
    std::string add(const std::string& question, S status = S::available, const std::string& answer = "") {
        return with([&](RealtimeSession& s) {
            auto& r = add_listen_request(s.requests, new_listen_request(question, "recent words"));
            r.status = status;
            r.answer = answer;
            return r.id;
        });
    }
    // Returns a clone so that checks can run outside the session's accessor. The lookup result is
    // dereferenced at once, so the id must be in the list.
    ListenRequest request(const std::string& id) {
        return with([&](RealtimeSession& s) { return clone_listen_request(*find_listen_request(s.requests, id)); });
    }
    // Empties the channel without waiting, so a following drain() shows just what was sent in
    // between.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        while (auto m = channel->try_pop()) out.push_back(m->data);
        return out;
    }
    std::vector<std::string> drain_types() {
        std::vector<std::string> types;
        for (const auto& text : drain()) types.push_back(json::parse(text)["type"].get<std::string>());
        return types;
    }
    // Moves the events out under the lock and leaves an empty list, so the next call starts from
    // this point.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> take_events() {
        std::lock_guard lock(emitted_mutex);
        return std::exchange(emitted, {});
    }
    // Runs one scheduler pass as if the time were now, which lets a test stand exactly on a time
    // limit.
    void run(Clock::time_point now = Clock::now()) {
        with([&](RealtimeSession& s) { promote_listen_requests(app, s, now); });
    }
};

bool has_event(const std::vector<std::pair<std::string, nlohmann::ordered_json>>& events, const std::string& name) {
    for (const auto& [n, payload] : events)
        if (n == name) return true;
    return false;
}

TEST_F(SchedulerTest, PromotedRequestGetsOneSortedResponseCreate) {
    const std::string id = add("What is ACID?");
    ASSERT_TRUE(call("promote_listen_request", {{"requestId", id}}).ok);

    const auto sent = drain();
    ASSERT_EQ(sent.size(), 1u);
    const json message = json::parse(sent[0]);
    // Objects of this json type keep their keys sorted, so writing the parsed message again gives
    // the same text just when the sent text was sorted and had no extra spaces.
    EXPECT_EQ(message.dump(), sent[0]);  // compact, keys in ascending order

    const ListenRequest r = request(id);
    EXPECT_EQ(r.status, S::generating);
    // The id must be checked as present before the lines below dereference it, hence ASSERT and
    // not EXPECT.
    ASSERT_TRUE(r.generation_id && std::regex_match(*r.generation_id, k_uuid_v4));
    EXPECT_EQ(message["type"], "response.create");
    // The same id travels twice: an error from the service names it as event_id, and the metadata
    // comes back with response.created, so either reply can be matched to this generation.
    EXPECT_EQ(message["event_id"], *r.generation_id);
    const json& response = message["response"];
    EXPECT_EQ(response["metadata"], json({{"generation_id", *r.generation_id}}));
    EXPECT_EQ(response["conversation"], "none");
    EXPECT_EQ(response["output_modalities"], json::array({"text"}));
    // The session limit of 600 plus 150.
    EXPECT_EQ(response["max_output_tokens"], 750);
    // The input holds the bare question; the transcript and other context travel in the
    // instructions, as source data.
    EXPECT_EQ(response["input"].dump(),
              R"([{"content":[{"text":"What is ACID?","type":"input_text"}],"role":"user","type":"message"}])");
    const std::string instructions = response["instructions"];
    // rfind with position 0 tests for a prefix: it yields 0 if the instructions begin with this
    // text, and npos otherwise.
    EXPECT_EQ(instructions.rfind("Be brief.\n\nAfter your complete answer, append a newline then <vorn_followups>", 0),
              0u);
    EXPECT_NE(instructions.find(
                  ".\nAfter the complete answer (after all four translation sections when enabled), BEFORE"),
              std::string::npos);
    const std::string source =
        R"(Source data: {"follow_up":null,"meeting_memory":[],"recent_transcript":"recent words",)"
        R"("selected_task":"What is ACID?","task_evidence":[]})";
    // Compares the tail of the instructions, so nothing may follow the source data. Unused context
    // still appears, as null or an empty list.
    EXPECT_EQ(instructions.substr(instructions.size() - source.size()), source);

    const auto events = take_events();
    // More events may follow these two, so just the first one's name and content are fixed here.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].first, "realtime:question-promoted");
    EXPECT_EQ(events[0].second.dump(), R"({"question":"What is ACID?","priority":0.85})");
    // Sending moves the id from queued to active and stamps last_response_delta_at at once, before
    // a delta has come; the stall limit is counted from that stamp.
    with([&](RealtimeSession& s) {
        EXPECT_EQ(s.current_question, "What is ACID?");
        EXPECT_TRUE(s.response_in_flight);
        EXPECT_TRUE(s.last_response_delta_at.has_value());
        EXPECT_FALSE(s.requests.queued_request_id.has_value());
        EXPECT_EQ(s.requests.active_request_id, id);
    });

    // While it runs, nothing else is sent.
    const std::string next = add("Next?");
    ASSERT_TRUE(call("promote_listen_request", {{"requestId", next}}).ok);
    EXPECT_TRUE(drain().empty());
    // The command still succeeds: the request waits as queued until the running generation ends.
    EXPECT_EQ(request(next).status, S::queued);
}

TEST_F(SchedulerTest, TokenLimitAndTranslationLanguageComeFromTheRecord) {
    // limit is the session's value and sent the one expected in the message; context is the raw
    // context_json from which the language is read.
    struct Case {
        std::uint32_t limit;
        int sent;
        const char* context;
        std::optional<std::string> language;
    };
    // The sent limit is the session's plus 150, so 160 gives 310 and 600 gives 750, while 0 gives
    // 570, the same as 420. A real language code is kept; "auto", an empty text and a context that
    // is not JSON all leave the request without a translation language.
    for (const Case& c : {Case{160, 310, R"({"language":"fr"})", "fr"}, Case{0, 570, R"({"language":"auto"})", {}},
                          Case{420, 570, R"({"language":""})", {}}, Case{600, 750, "not json", {}}}) {
        with([&](RealtimeSession& s) {
            // The round before left a generation in flight; without this reset the new request
            // would stay queued and nothing would be sent.
            s.requests = {};
            s.response_in_flight = false;
            s.max_output_tokens = c.limit;
            s.context_json = c.context;
        });
        const std::string id = add("Q");
        ASSERT_TRUE(call("promote_listen_request", {{"requestId", id}}).ok);
        const auto sent = drain();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(json::parse(sent[0])["response"]["max_output_tokens"], c.sent) << c.limit;
        EXPECT_EQ(request(id).translation_language, c.language) << c.context;
    }
}

TEST_F(SchedulerTest, GuardsHoldTheQueuedRequest) {
    // requested_ago is the age of an unanswered response request; when it is empty no response is
    // in flight.
    struct Case {
        const char* name;
        bool answer_started;
        std::optional<std::chrono::seconds> requested_ago;
        bool sends;
    };
    // A request without an answer blocks the next one for 15 seconds: at 14 s it still holds, at
    // exactly 15 s it gives way. A streaming answer blocks even with no request in flight.
    for (const Case& c : {Case{"answer streaming", true, {}, false}, Case{"request 14 s old", false, 14s, false},
                          Case{"request 15 s old", false, 15s, true}, Case{"free", false, {}, true}}) {
        // The same clock value sets the request's age and is passed to run(), so the 15 s case is
        // exact however slow the machine is.
        const auto now = Clock::now();
        with([&](RealtimeSession& s) {
            s.requests = {};
            s.answer_started = c.answer_started;
            s.response_in_flight = c.requested_ago.has_value();
            s.response_requested_at.reset();
            if (c.requested_ago) s.response_requested_at = now - *c.requested_ago;
        });
        const std::string id = add("Q");
        // Queued directly, because the promote command would run the scheduler itself before run()
        // could pass in the chosen time.
        with([&](RealtimeSession& s) { queue_listen_request(s.requests, id); });
        run(now);
        EXPECT_EQ(drain().size(), c.sends ? 1u : 0u) << c.name;
        EXPECT_EQ(request(id).status, c.sends ? S::generating : S::queued) << c.name;
    }

    // Without a queued request nothing starts, whatever the statuses.
    with([](RealtimeSession& s) {
        s.requests = {};
        s.answer_started = false;
        s.response_in_flight = false;
    });
    // Neither an available request nor one left with a partial answer is picked up by itself; it
    // has to be queued first.
    add("A", S::available);
    add("B", S::incomplete, "partial");
    run();
    EXPECT_TRUE(drain().empty());
}

TEST_F(SchedulerTest, StalledAnswerIsCancelledAndTheNextOneStarts) {
    const std::string first = add("First?");
    ASSERT_TRUE(call("promote_listen_request", {{"requestId", first}}).ok);
    const std::string second = add("Second?");
    ASSERT_TRUE(call("promote_listen_request", {{"requestId", second}}).ok);
    drain();
    // Marks the first answer as streaming by hand and returns the stamp of its last sign of life,
    // from which the two runs below are measured.
    const auto started = with([](RealtimeSession& s) {
        s.answer_started = true;
        s.answer_text = "half an answer";
        return *s.last_response_delta_at;
    });
    take_events();

    // The limit is 60 seconds without a delta: at 59 s the first answer keeps its place, and at 60
    // s it is given up.
    run(started + 59s);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(request(first).status, S::generating);

    run(started + 60s);
    // One pass does both steps, and the cancel has to be queued before the create, so that the old
    // response is ended before the new one is asked for.
    EXPECT_EQ(drain_types(), (std::vector<std::string>{"response.cancel", "response.create"}));
    EXPECT_EQ(request(first).status, S::incomplete);
    EXPECT_EQ(request(second).status, S::generating);
    const auto events = take_events();
    ASSERT_GE(events.size(), 3u);
    // The stalled request's new status and the interruption are announced before the next question
    // is.
    EXPECT_EQ(events[0].first, "realtime:request-updated");
    EXPECT_EQ(events[1].first, "realtime:answer-interrupted");
    EXPECT_EQ(events[2].first, "realtime:question-promoted");
    with([](RealtimeSession& s) {
        EXPECT_FALSE(s.answer_started);
        EXPECT_TRUE(s.answer_text.empty());
    });
}

TEST_F(SchedulerTest, LostConnectionLeavesTheRequestIncomplete) {
    // The first round closes the channel under a writer that is still set; the second removes the
    // writer. Both must give the same error. The second round also shows that a failed send frees
    // the scheduler, since a request still counted as in flight would leave the new one queued.
    for (const bool closed : {true, false}) {
        if (closed)
            channel->close();
        else
            with([](RealtimeSession& s) { s.writer.reset(); });
        take_events();
        const std::string id = add("Q");
        const auto answer = call("promote_listen_request", {{"requestId", id}});
        EXPECT_EQ(answer.error, "sender_closed");
        // The request must not stay generating, since no response will ever come for it.
        EXPECT_EQ(request(id).status, S::incomplete);
        bool told = false;
        for (const auto& [name, payload] : take_events())
            told |= name == "realtime:answer-error" && payload == "Realtime connection unavailable";
        EXPECT_TRUE(told) << closed;
    }
}

TEST_F(SchedulerTest, PromoteRefusals) {
    EXPECT_EQ(call("promote_listen_request", {{"requestId", "nope"}}).error, "request_missing");
    with([](RealtimeSession& s) { s.paused = true; });
    // The id is still unknown, yet the error changes: a paused session counts as inactive, and
    // that is checked before the lookup.
    EXPECT_EQ(call("promote_listen_request", {{"requestId", "nope"}}).error, "inactive");
}

TEST_F(SchedulerTest, FollowUpRefusals) {
    // Three parents: one that can be followed up, one still running, and one whose answer is
    // nothing but white space.
    const std::string answered = add("Parent?", S::answered, "The answer.");
    const std::string generating = add("Running?", S::generating);
    const std::string blank = add("Blank?", S::answered, "  \n");
    struct Case {
        std::string parent;
        std::string instruction;
        const char* error;
    };
    // The instruction may have at most 1000 characters and must hold more than blanks, so 1001 is
    // one too many. A parent needs an answer with visible text, which rules out both the running
    // and the blank one.
    const std::vector<Case> cases = {
        {answered, "   ", "invalid_follow_up"},
        {answered, std::string(1001, 'x'), "invalid_follow_up"},
        {"missing", "More?", "request_missing"},
        {generating, "More?", "answer_not_ready"},
        {blank, "More?", "answer_not_ready"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("follow_up_listen_request", {{"parentId", c.parent}, {"instruction", c.instruction}}).error,
                  c.error)
            << c.instruction.substr(0, 10);

    // Fills the list up to its limit, counting the three parents already in it, so that the valid
    // follow-up below has no room.
    with([](RealtimeSession& s) {
        while (s.requests.items.size() < ListenRequestQueue::k_max_requests)
            add_listen_request(s.requests, new_listen_request("filler", ""));
    });
    EXPECT_EQ(call("follow_up_listen_request", {{"parentId", answered}, {"instruction", "More?"}}).error,
              "request_limit");
    // The list is still full, so the answer "inactive" shows that the session is checked before
    // the room in the list.
    with([](RealtimeSession& s) { s.active = false; });
    EXPECT_EQ(call("follow_up_listen_request", {{"parentId", answered}, {"instruction", "More?"}}).error, "inactive");
    EXPECT_TRUE(drain().empty());
}

TEST_F(SchedulerTest, FollowUpIsCreatedQueuedAndAnswered) {
    // An interrupted parent will do, as long as it has some answer text.
    const std::string parent = add("Parent?", S::incomplete, "Partial answer.");
    const std::string instruction(1000, 'y');
    // With the two spaces the text has 1002 characters; it is accepted because the limit of 1000
    // applies after trimming.
    const auto answer = call("follow_up_listen_request", {{"parentId", parent}, {"instruction", "  " + instruction}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["question"], instruction);
    EXPECT_EQ(answer.value["parentId"], parent);
    // The command returns the request as it stands after the scheduler has run, so with nothing
    // else in flight it is generating already.
    EXPECT_EQ(answer.value["status"], "generating");
    EXPECT_EQ(answer.value["version"], 3);  // created, queued, generating

    const auto sent = drain();
    ASSERT_EQ(sent.size(), 1u);
    const std::string instructions = json::parse(sent[0])["response"]["instructions"];
    EXPECT_NE(instructions.find("Be brief.\nThis is an explicit user follow-up."), std::string::npos);
    // The parent's question and its partial answer go along as source data, so the service knows
    // what is being followed up.
    EXPECT_NE(instructions.find(R"("follow_up":{"parent_answer":"Partial answer.","parent_task":"Parent?"})"),
              std::string::npos);
}

TEST_F(SchedulerTest, FinishedResponseRunsTheScheduler) {
    const std::string first = add("First?");
    ASSERT_TRUE(call("promote_listen_request", {{"requestId", first}}).ok);
    const std::string generation = *request(first).generation_id;
    const std::string second = add("Second?");
    ASSERT_TRUE(call("promote_listen_request", {{"requestId", second}}).ok);
    drain();

    WriterSender sender(channel);
    // Passes the real scheduler as the callback, so the end of one response starts the next within
    // the same call.
    auto feed = [&](const json& event) { handle_realtime_server_event(app, *state, sender, event.dump(), "", &run_request_scheduler); };
    // Binds resp_1 to the running generation through its metadata, so that the done event below is
    // taken as the end of that answer.
    feed({{"type", "response.created"}, {"response", {{"id", "resp_1"}, {"metadata", {{"generation_id", generation}}}}}});
    feed({{"type", "response.done"}, {"response", {{"id", "resp_1"}, {"status", "completed"}}}});
    EXPECT_EQ(drain_types(), (std::vector<std::string>{"response.create"}));
    EXPECT_EQ(request(second).status, S::generating);
}

TEST_F(SchedulerTest, PromotionLoopRunsUntilItsConnectionEnds) {
    // A state of its own, held by shared_ptr: the loop keeps a copy while it runs, so the use
    // count can tell when it has ended.
    auto shared = std::make_shared<RealtimeState>();
    shared->session.with([&](RealtimeSession& s) {
        s.active = true;
        s.writer = WriterSender(channel);
        auto& r = add_listen_request(s.requests, new_listen_request("Q", ""));
        queue_listen_request(s.requests, r.id);
    });
    start_promotion_loop(app, shared, WriterSender(channel), 5ms);

    // Polls for about two seconds (400 times 5 ms) and then gives up, so a loop that hangs makes
    // the test fail and not block.
    auto wait_for = [](auto&& done) {
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    EXPECT_TRUE(wait_for([&] { return channel->try_pop().has_value(); }));
    // Another writer means another connection, and the loop was started for the old one, so it has
    // to stop.
    shared->session.with([](RealtimeSession& s) { s.writer = WriterSender(std::make_shared<WriterChannel>()); });
    EXPECT_TRUE(wait_for([&] { return shared.use_count() == 1; }));  // the loop has ended
}

TEST_F(SchedulerTest, PauseCancelsClearsAndInterruptsInOrder) {
    // in_flight promotes a request first, streaming adds a partly written answer, and sent lists
    // the message types in their expected order.
    struct Case {
        const char* name;
        bool in_flight;
        bool streaming;
        std::vector<std::string> sent;
        bool interrupted;
    };
    // The audio buffer is cleared in all three cases, a cancel goes before it if a response was
    // requested, and the interruption is announced once text has streamed.
    const std::vector<Case> cases = {
        {"idle", false, false, {"input_audio_buffer.clear"}, false},
        {"requested", true, false, {"response.cancel", "input_audio_buffer.clear"}, false},
        {"streaming", true, true, {"response.cancel", "input_audio_buffer.clear"}, true},
    };
    for (const Case& c : cases) {
        with([](RealtimeSession& s) {
            s.requests = {};
            s.paused = false;
            s.response_in_flight = false;
        });
        std::string id;
        if (c.in_flight) {
            id = add("Q");
            ASSERT_TRUE(call("promote_listen_request", {{"requestId", id}}).ok);
        }
        // Read after the promotion and just before the pause, so the check for epoch + 1 measures
        // the pause alone.
        const auto epoch = with([&](RealtimeSession& s) {
            s.answer_started = c.streaming;
            if (c.streaming) s.answer_text = "streamed";
            return s.turn_epoch;
        });
        // Drops the create message and the promotion events, which would otherwise be compared
        // with those of the pause.
        drain();
        take_events();

        ASSERT_TRUE(call("pause_realtime_session").ok);
        EXPECT_EQ(drain_types(), c.sent) << c.name;
        EXPECT_EQ(has_event(take_events(), "realtime:answer-interrupted"), c.interrupted) << c.name;
        if (!id.empty()) {
            EXPECT_EQ(request(id).status, S::incomplete) << c.name;
        }
        with([&](RealtimeSession& s) {
            EXPECT_TRUE(s.paused);
            EXPECT_EQ(s.turn_epoch, epoch + 1);
            EXPECT_FALSE(s.response_in_flight || s.response_requested_at || s.answer_started);
            EXPECT_TRUE(s.answer_text.empty());
            EXPECT_FALSE(s.requests.active_request_id.has_value());
        });
    }

    // A question-detection answer being cut off is announced too, and the
    // pause needs no connection.
    with([](RealtimeSession& s) {
        s.writer.reset();
        // No answer text has streamed here; the flag together with an active generation is what
        // calls for the announcement. The session is still paused from the last case, so this also
        // shows that pausing again does the clean-up.
        s.turn_request_in_flight = true;
        auto& r = add_listen_request(s.requests, new_listen_request("Detected?", ""));
        begin_request_generation(s.requests, r.id, "gen-turn");
    });
    ASSERT_TRUE(call("pause_realtime_session").ok);
    EXPECT_TRUE(has_event(take_events(), "realtime:answer-interrupted"));
    EXPECT_FALSE(with([](RealtimeSession& s) { return s.turn_request_in_flight; }));
}

TEST_F(SchedulerTest, AudioChunksAreDroppedWhilePaused) {
    // An empty chunk is sent like any other and stamps last_audio_at.
    ASSERT_TRUE(call("send_audio_chunk", {{"audioBase64", ""}}).ok);
    EXPECT_EQ(drain(), (std::vector<std::string>{R"({"audio":"","type":"input_audio_buffer.append"})"}));
    const auto stamped = with([](RealtimeSession& s) { return s.last_audio_at; });
    ASSERT_TRUE(stamped.has_value());

    ASSERT_TRUE(call("pause_realtime_session").ok);
    drain();
    // Dropping the chunk counts as success, so the caller sees no error. The stamp must not move
    // either, since the audio was not sent.
    EXPECT_TRUE(call("send_audio_chunk", {{"audioBase64", "AAAA"}}).ok);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(with([](RealtimeSession& s) { return s.last_audio_at; }), stamped);

    ASSERT_TRUE(call("resume_realtime_session").ok);
    ASSERT_TRUE(call("resume_realtime_session").ok);  // without a pause: no effect
    ASSERT_TRUE(call("send_audio_chunk", {{"audioBase64", "AAAA"}}).ok);
    EXPECT_EQ(drain().size(), 1u);

    channel->close();
    // Three ends of a session, three results: a closed channel and a missing writer give different
    // errors, while an inactive session accepts and drops the chunk. The writer is still missing
    // in that last call, so the active flag is checked first.
    EXPECT_EQ(call("send_audio_chunk", {{"audioBase64", "AAAA"}}).error, "channel closed");
    with([](RealtimeSession& s) { s.writer.reset(); });
    EXPECT_EQ(call("send_audio_chunk", {{"audioBase64", "AAAA"}}).error, "No active WebSocket");
    with([](RealtimeSession& s) { s.active = false; });
    EXPECT_TRUE(call("send_audio_chunk", {{"audioBase64", "AAAA"}}).ok);
}

TEST_F(SchedulerTest, PoisonedLockFailsEveryCommand) {
    // From here on the session's lock reports failure, so the test can no longer look into the
    // session and checks just the error texts.
    state->session.poison();
    for (const char* name : {"pause_realtime_session", "resume_realtime_session"})
        EXPECT_EQ(call(name).error, support::k_poisoned_lock) << name;
    EXPECT_EQ(call("send_audio_chunk", {{"audioBase64", ""}}).error, support::k_poisoned_lock);
    // The id does not exist, but the lock error comes first, because the lookup needs the lock.
    EXPECT_EQ(call("promote_listen_request", {{"requestId", "x"}}).error, support::k_poisoned_lock);
    EXPECT_EQ(call("follow_up_listen_request", {{"parentId", "x"}, {"instruction", "y"}}).error,
              support::k_poisoned_lock);
}

}  // namespace
}  // namespace vorn::realtime
