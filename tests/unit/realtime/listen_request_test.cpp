/*
 * Checks the life of a listen request in its queue, from available through queued and generating
 * to answered or incomplete, and the JSON that publishes it. The requests sit in `items`, while
 * separate markers hold the id of the queued request, the active request and the active response.
 * Queueing sets one marker, beginning a generation swaps it for the active one, and finishing or
 * abandoning clears what is left. The version goes up by one with each status change tested here
 * and stays put when a call changes nothing.
 */
#include "realtime/answers/listen_request.hpp"

#include "realtime_fixture.hpp"
#include "core/command_error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace vorn::realtime {
namespace {

using S = ListenRequestStatus;

ListenRequest request_with(std::string id, S status = S::available) {
    ListenRequest r;
    // The id is copied before it is moved into task_id; in the other order the request could end
    // up without an id.
    r.id = id;
    r.task_id = std::move(id);
    r.question = "Q";
    r.status = status;
    return r;
}

TEST(ListenRequestJson, WritesTheDeclaredKeysInOrder) {
    ListenRequest r = request_with("r1");
    r.suggestions = {{"L", "I"}};
    r.cues = {"c"};
    // The raw answer is internal to the queue. The exact comparison below fails if it ever reaches
    // the JSON.
    r.raw_answer = "never published";
    EXPECT_EQ(serialize_listen_request(r),
              R"({"id":"r1","taskId":"r1","taskRevision":1,"question":"Q","answer":"","cues":["c"],)"
              R"("suggestions":[{"label":"L","instruction":"I"}],"status":"available","generationId":null,)"
              R"("generationOrder":0,"translationLanguage":null,"version":1,"priority":1.0})");
    // parentId is left out when unset, unlike generationId and translationLanguage, which are
    // written as null. When set, it comes last.
    r.parent_id = "p";
    // JSON has no NaN, so such a priority is written as null.
    r.priority = std::numeric_limits<double>::quiet_NaN();
    r.generation_id = "g";
    r.translation_language = "fr";
    r.status = S::incomplete;
    EXPECT_EQ(serialize_listen_request_list({r}),
              R"([{"id":"r1","taskId":"r1","taskRevision":1,"question":"Q","answer":"","cues":["c"],)"
              R"("suggestions":[{"label":"L","instruction":"I"}],"status":"incomplete","generationId":"g",)"
              R"("generationOrder":0,"translationLanguage":"fr","version":1,"priority":null,"parentId":"p"}])");
}

TEST(ListenRequestQueue, NewRequestsAreAvailableUuidsUpToTheCap) {
    ListenRequestQueue queue;
    const auto first = new_listen_request("Q", "transcript");
    // The pattern asks for lowercase hex with a 4 as the version digit and 8, 9, a or b as the
    // variant digit, which is the form of a random UUID.
    EXPECT_TRUE(std::regex_match(first.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(first.task_id, first.id);
    EXPECT_EQ(first.status, S::available);
    EXPECT_EQ(first.version, 1u);
    // `first` was never added to the queue, so these 200 requests fill it exactly to the cap and
    // the next one is refused.
    for (int i = 0; i < 200; ++i) add_listen_request(queue, new_listen_request("Q", ""));
    EXPECT_THROW(
        {
            try {
                add_listen_request(queue, new_listen_request("one too many", ""));
            } catch (const CommandError& e) {
                EXPECT_STREQ(e.what(), "request_limit");
                // Rethrown so that EXPECT_THROW still sees the exception after its text has been
                // checked.
                throw;
            }
        },
        CommandError);
    EXPECT_EQ(queue.items.size(), 200u);
}

TEST(ListenRequestQueue, QueueingDisplacesTheEarlierQueuedRequest) {
    ListenRequestQueue queue;
    queue.items = {request_with("a"), request_with("b"), request_with("c"), request_with("done", S::answered)};
    // The generation id alone marks this request as having been generated before; its status is
    // still available. It decides where the request goes when it is displaced below.
    queue.items[2].generation_id = "old";

    queue_listen_request(queue, "a");
    EXPECT_EQ(queue.queued_request_id, "a");
    EXPECT_EQ(queue.items[0].status, S::queued);
    EXPECT_EQ(queue.items[0].version, 2u);
    queue_listen_request(queue, "a");  // already queued: no new version
    EXPECT_EQ(queue.items[0].version, 2u);

    queue_listen_request(queue, "c");  // a never had a generation: back to available
    EXPECT_EQ(queue.items[0].status, S::available);
    EXPECT_EQ(queue.items[0].version, 3u);
    EXPECT_EQ(queue.items[2].status, S::queued);

    queue_listen_request(queue, "b");  // c had one: incomplete
    EXPECT_EQ(queue.items[2].status, S::incomplete);
    // Version 1 became 2 when c was queued and 3 when b displaced it.
    EXPECT_EQ(queue.items[2].version, 3u);
    EXPECT_EQ(queue.queued_request_id, "b");

    queue_listen_request(queue, "done");  // answered: nothing changes
    EXPECT_EQ(queue.items[3].status, S::answered);
    EXPECT_EQ(queue.items[3].version, 1u);
    EXPECT_EQ(queue.queued_request_id, "b");

    // Queueing an unknown id is an error, whereas beginning a generation for one is accepted, as a
    // later test shows.
    EXPECT_THROW(queue_listen_request(queue, "missing"), CommandError);
}

TEST(ListenRequestQueue, AGenerationRunsFromBeginToFinish) {
    ListenRequestQueue queue;
    queue.items = {request_with("a")};
    queue_listen_request(queue, "a");
    // Leftovers from an earlier run, there to show that beginning a generation clears them before
    // new text arrives.
    queue.items[0].answer = "stale";
    queue.items[0].cues = {"stale"};

    begin_request_generation(queue, "a", "g1");
    // Beginning a generation is not given a response id, so the test sets one by hand to see that
    // finishing clears it.
    queue.active_response_id = "resp";
    EXPECT_EQ(queue.generation, 1u);
    EXPECT_FALSE(queue.queued_request_id);
    EXPECT_EQ(queue.active_request_id, "a");
    const ListenRequest& a = queue.items[0];
    EXPECT_EQ(a.status, S::generating);
    EXPECT_EQ(a.generation_id, "g1");
    EXPECT_EQ(a.generation_order, 1u);
    EXPECT_TRUE(a.answer.empty());
    EXPECT_TRUE(a.cues.empty());
    // Queueing made it 2 and beginning the generation made it 3; clearing the answer and cues adds
    // no step of its own.
    EXPECT_EQ(a.version, 3u);

    queue_listen_request(queue, "a");  // generating: never queued again
    EXPECT_FALSE(queue.queued_request_id);

    // The raw text holds the visible answer followed by two tagged JSON blocks. Finishing splits
    // it: the cues block becomes the cues, each pair in the followups block becomes a label and an
    // instruction, and the text before them is trimmed into the answer.
    queue.items[0].raw_answer =
        "It is O(n).\n<vorn_cues>[\"O(n)\"]</vorn_cues>\n<vorn_followups>[[\"Why\",\"Why O(n)?\"]]</vorn_followups>";
    const auto finished = finish_active_generation(queue, true);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, S::answered);
    EXPECT_EQ(finished->answer, "It is O(n).");
    EXPECT_EQ(finished->cues, std::vector<std::string>{"O(n)"});
    EXPECT_EQ(finished->suggestions, (std::vector<Suggestion>{{"Why", "Why O(n)?"}}));
    EXPECT_TRUE(finished->raw_answer.empty());
    EXPECT_EQ(finished->version, 4u);
    EXPECT_FALSE(queue.active_request_id);
    EXPECT_FALSE(queue.active_response_id);
    EXPECT_FALSE(finish_active_generation(queue, true));  // nothing active any more
}

TEST(ListenRequestQueue, FinishingGivesIncompleteUnlessCompletedWithAVisibleAnswer) {
    struct Case {
        const char* what;
        std::string raw;
        bool completed;
        S expected;
    };
    // The second and third cases complete but leave nothing to show once white space and blocks
    // are removed. The last one has visible text but did not complete. Either is enough for
    // incomplete.
    const Case cases[] = {
        {"completed", "Yes.", true, S::answered},
        {"only white space", " \n\t", true, S::incomplete},
        {"only blocks", "\n<vorn_followups>[]</vorn_followups>", true, S::incomplete},
        {"cut short", "Yes, because", false, S::incomplete},
    };
    for (const auto& c : cases) {
        ListenRequestQueue queue;
        queue.items = {request_with("a")};
        begin_request_generation(queue, "a", "g");
        queue.items[0].raw_answer = c.raw;
        EXPECT_EQ(finish_active_generation(queue, c.completed)->status, c.expected) << c.what;
    }
}

TEST(ListenRequestQueue, AVanishedOrUnknownRequestOnlyMovesTheMarkers) {
    ListenRequestQueue queue;
    queue.items = {request_with("a")};
    // The id is not looked up as a precondition: the generation counter and the active marker move
    // even though no item matches, and the existing item keeps its version.
    begin_request_generation(queue, "gone", "g");
    EXPECT_EQ(queue.generation, 1u);
    EXPECT_EQ(queue.active_request_id, "gone");
    EXPECT_EQ(queue.items[0].version, 1u);
    queue.active_response_id = "resp";
    // There is no request to return, but both markers must still be cleared, or the queue would go
    // on naming an active request that does not exist.
    EXPECT_FALSE(finish_active_generation(queue, true));
    EXPECT_FALSE(queue.active_request_id);
    EXPECT_FALSE(queue.active_response_id);

    queue_listen_request(queue, "a");
    abandon_listen_request(queue, "a");
    EXPECT_FALSE(queue.queued_request_id);
    EXPECT_EQ(queue.items[0].status, S::incomplete);
    // Queueing made it 2 and abandoning made it 3.
    EXPECT_EQ(queue.items[0].version, 3u);
    abandon_listen_request(queue, "a");  // already incomplete: same version
    EXPECT_EQ(queue.items[0].version, 3u);
}

struct RequestCommands : testing::RealtimeFixture {};

TEST_F(RequestCommands, ListAndEventsCarryTheSameJson) {
    EXPECT_EQ(call("get_listen_requests").value, nlohmann::ordered_json::array());
    ListenRequest follow_up = request_with("f");
    follow_up.parent_id = "a";
    // The list is filled and both events are emitted under one lock, so they describe the same
    // state of the queue.
    state->session.with([&](RealtimeSession& s) {
        s.requests.items = {request_with("a"), follow_up};
        emit_listen_requests(app, s.requests);
        emit_request_updated(app, s.requests.items[1]);
    });
    const auto list = call("get_listen_requests").value;
    // Comparing the text, not just the values, also holds the command to the key order of the
    // serializer.
    EXPECT_EQ(list.dump(), serialize_listen_request_list({request_with("a"), follow_up}));
    EXPECT_FALSE(list[0].contains("parentId"));
    EXPECT_EQ(list[1]["parentId"], "a");
    ASSERT_EQ(event_names(), (std::vector<std::string>{"realtime:requests", "realtime:request-updated"}));
    EXPECT_EQ(emitted[0].second, list);
    EXPECT_EQ(emitted[1].second, list[1]);

    state->session.poison();
    EXPECT_EQ(call("get_listen_requests").error, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vorn::realtime
