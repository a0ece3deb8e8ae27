/*
 * Sends the training_turn command a small valid request with one case's changes laid over it, then
 * compares the answer with what the fixture's server received. The first two tests separate
 * refusals by field limits from refusals while the arguments are decoded, and neither kind may
 * reach the chat endpoint. The third follows accepted requests into the prompt, where the number
 * of exchanges and the finish flag choose between another question and a review. The last two call
 * the reply decoder and the coroutine directly, without the fixture.
 */
#include "training/training_turn.hpp"

#include "practice_fixture.hpp"
#include "core/command_error.hpp"

namespace vorn::training {
namespace {

using nlohmann::json;

// Being longer than one byte, it lets the limit cases tell bytes from characters: 1,001 bytes of
// such text are only about 500 characters, so a limit counted in characters would wrongly let them
// through.
const std::string k_e = "\xC3\xA9";  // two bytes

json exchange(const std::string& question, const std::string& answer) {
    return {{"question", question}, {"answer", answer}};
}

// Numbers the questions from Q1 so that their order can be checked in the message sent. Zero gives
// an empty array, not null.
json exchanges_of(std::size_t n) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(exchange("Q" + std::to_string(i + 1), "A"));
    return list;
}

// A request that passes as it stands, so a refusal can be put down to the case's own change. It
// has no documents key, which shows that the field is optional.
json minimal() {
    return {{"kind", "interview"}, {"depth", 2},        {"language", "en"},      {"target", "Data engineer"},
            {"context", ""},       {"exchanges", json::array()}, {"finish", false}};
}

using TrainingTurnFixture = PracticeFixture;

TEST_F(TrainingTurnFixture, RequestChecksCountBytesAndSendNothingWhenTheyFail) {
    struct Case {
        const char* what;
        json changes;
        // Cases that give no third value expect a refusal.
        bool accepted = false;
    };
    // Limits are tested on both sides, such as 16,000 and 16,001 bytes of context. Spaces are
    // refused as a target but accepted as a context, and the blank answer ends in U+3000, so
    // blankness covers more than ASCII spaces.
    const Case cases[] = {
        {"language with a region", {{"language", "pt-BR"}}},
        {"is is a code", {{"language", "is"}}, true},
        {"depth 0", {{"depth", 0}}},
        {"depth 4", {{"depth", 4}}},
        {"depth 3", {{"depth", 3}}, true},
        {"a target of spaces", {{"target", "   "}}},
        {"a target of 1,000 bytes", {{"target", text_of_bytes(1'000, k_e)}}, true},
        {"a target of 1,001 bytes", {{"target", text_of_bytes(1'001, k_e)}}},
        {"a context of spaces", {{"context", "   "}}, true},
        {"a context of 16,000 bytes", {{"context", text_of_bytes(16'000, k_e)}}, true},
        {"a context of 16,001 bytes", {{"context", text_of_bytes(16'001, k_e)}}},
        {"documents of 64,000 bytes", {{"documents", text_of_bytes(64'000, k_e)}}, true},
        {"documents of 64,001 bytes", {{"documents", text_of_bytes(64'001, k_e)}}},
        {"finish with no exchange", {{"finish", true}}},
        {"finish with one exchange", {{"finish", true}, {"exchanges", exchanges_of(1)}}, true},
        {"five exchanges", {{"exchanges", exchanges_of(5)}}, true},
        {"six exchanges", {{"exchanges", exchanges_of(6)}}},
        {"a blank answer", {{"exchanges", json::array({exchange("Q", " \xE3\x80\x80")})}}},
        {"a blank question", {{"exchanges", json::array({exchange("", "A")})}}},
        {"a question of 8,000 bytes", {{"exchanges", json::array({exchange(text_of_bytes(8'000, k_e), "A")})}}, true},
        {"a question of 8,001 bytes", {{"exchanges", json::array({exchange(text_of_bytes(8'001, k_e), "A")})}}},
        {"an answer of 16,001 bytes", {{"exchanges", json::array({exchange("Q", text_of_bytes(16'001, k_e))})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the counts below would include the requests of earlier cases.
        server->clear_requests();
        json request = minimal();
        request.update(c.changes);
        auto answer = command("training_turn", {{"request", request}, {"token", k_token}});
        if (c.accepted) {
            EXPECT_TRUE(answer.ok) << answer.error;
            EXPECT_EQ(server->requests_to(k_chat_path).size(), 1u);
        } else {
            EXPECT_EQ(answer.error, k_training_invalid_request);
            EXPECT_TRUE(server->requests_to(k_chat_path).empty());
        }
    }
}

// Depth 4 fits in a byte and fails the range check, while 300 is above 255 and already fails in
// decoding, with an error that names the field's path.
TEST_F(TrainingTurnFixture, TheBridgeRefusesDepthsBeyondAByteAndOtherKinds) {
    struct Case {
        const char* what;
        json changes;
        std::string why;
    };
    const Case cases[] = {
        {"depth 300", {{"depth", 300}}, "invalid value: integer `300`, expected u8 at `depth`"},
        {"depth -1", {{"depth", -1}}, "invalid value: integer `-1`, expected u8 at `depth`"},
        {"depth 1.5", {{"depth", 1.5}}, "invalid type: floating point `1.5`, expected u8 at `depth`"},
        {"another kind", {{"kind", "Interview"}}, "unknown variant `Interview`, expected `interview` or `meeting` at `kind`"},
        {"finish missing", {{"finish", nullptr}}, "missing field `finish`"},
        {"an exchange without an answer", {{"exchanges", json::array({{{"question", "Q"}}})}},
         "missing field `answer` at `exchanges[0]`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json request = minimal();
        request.update(c.changes);
        // A merge can set a key to null but cannot remove it, so null stands for "missing" in the
        // case table and is turned into a real absence here.
        if (request["finish"].is_null()) request.erase("finish");
        EXPECT_EQ(command("training_turn", {{"request", request}, {"token", k_token}}).error,
                  "invalid args `request` for command `training_turn`: " + c.why);
    }
    EXPECT_TRUE(server->requests().empty());
    json invalid = minimal();
    // Depth 0 passes decoding and would fail the range check, so the authentication error expected
    // next shows which of the two comes first.
    invalid["depth"] = 0;
    EXPECT_EQ(command("training_turn", {{"request", invalid}, {"token", ""}}).error, k_not_authenticated);
}

TEST_F(TrainingTurnFixture, TheModeDecidesThePromptAndTheReply) {
    json request = minimal();
    request["exchanges"] = exchanges_of(2);
    // An unknown key must neither fail the request nor travel on: the user message expected below
    // has just the question and answer of each exchange.
    request["exchanges"][0]["note"] = "ignored";
    auto answer = command("training_turn", {{"request", request}, {"token", k_token}});
    ASSERT_TRUE(answer.ok) << answer.error;
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(answer.ok->dump(), R"({"text":"Question 3: what draws you to Data engineer?","review":false})");
    auto sent = sent_chat();
    EXPECT_EQ(sent.user, R"({"kind":"interview","depth":2,"language":"en","target":"Data engineer","context":"",)"
                         R"("documents":null,"exchanges":[{"question":"Q1","answer":"A"},{"question":"Q2","answer":"A"}],)"
                         R"("finish":false})");
    EXPECT_TRUE(sent.system.starts_with("You are Vorn's text-only practice partner."));
    // The mode's part on a line of its own, between the instructions and the format.
    EXPECT_NE(sent.system.find("meeting decisions.\nAsk exactly ONE concise question (at most 80 words), no answer or "
                               "coaching yet. This is exchange 3 of 5. Start naturally"),
              std::string::npos);
    EXPECT_TRUE(sent.system.ends_with("what they said.\nReturn ONLY a valid JSON object with exactly one nonempty "
                                      "string field \"text\". This string may contain simple Markdown. No JSON fences "
                                      "or other fields."));
    // Eight line breaks make nine lines, so a part joined with one break too many or too few is
    // noticed.
    EXPECT_EQ(std::count(sent.system.begin(), sent.system.end(), '\n'), 8);

    // Two ways into a review: the fifth exchange brings it without finish, and finish brings it
    // after a single exchange.
    for (const auto& [what, changes] : std::vector<std::pair<const char*, json>>{
             {"five exchanges", {{"exchanges", exchanges_of(5)}}},
             {"finish", {{"exchanges", exchanges_of(1)}, {"finish", true}}}}) {
        SCOPED_TRACE(what);
        server->clear_requests();
        json review = minimal();
        review.update(changes);
        auto reviewed = command("training_turn", {{"request", review}, {"token", k_token}});
        ASSERT_TRUE(reviewed.ok) << reviewed.error;
        EXPECT_EQ((*reviewed.ok)["review"], true);
        EXPECT_NE(sent_chat().system.find("meeting decisions.\nThe practice is over."), std::string::npos);
    }
}

TEST(TrainingTurnReply, IsOneTextRecordTrimmedWithinTheModesLimit) {
    // One text serves both modes, refused as a question and accepted as a review, so the limit has
    // to follow the mode.
    const std::string text_8001 = std::string(8'001, 'x');
    struct Case {
        const char* what;
        std::string content;
        bool review;
        std::string expected;  // the text, or "" for the invalid reply
    };
    const Case cases[] = {
        {"trimmed", "  {\"text\": \"\\n  **Why** us?\\u3000 \"}\n", false, "**Why** us?"},
        {"a fence", "```json\n{\"text\":\"Q\"}\n```", false, ""},
        {"a second key", R"({"text":"Q","review":true})", false, ""},
        {"a duplicate key", R"({"text":"Q","text":"R"})", false, ""},
        {"no text", R"({})", false, ""},
        {"a text that is no string", R"({"text":["Q"]})", false, ""},
        {"trailing text", R"({"text":"Q"} thanks)", false, ""},
        {"a blank text", R"({"text":"   "})", false, ""},
        {"8,001 bytes as a question", json{{"text", text_8001}}.dump(), false, ""},
        {"8,001 bytes as a review", json{{"text", text_8001}}.dump(), true, text_8001},
        {"16,001 bytes as a review", json{{"text", std::string(16'001, 'x')}}.dump(), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            auto reply = decode_training_reply(c.content, c.review);
            // Also catches a reply accepted against expectation: the fenced case would give "Q"
            // here instead of the empty text.
            EXPECT_EQ(reply["text"], c.expected);
            EXPECT_EQ(reply["review"], c.review);
        } catch (const CommandError& e) {
            EXPECT_EQ(c.expected, "");
            EXPECT_STREQ(e.what(), k_invalid_reply);
        }
    }
}

TEST(TrainingTurnRequest, AUserMessageOver160000BytesIsRefused) {
    // Each field within its limit, the whole message beyond the bound: a
    // control character takes six bytes once escaped.
    TrainingRequest request;
    request.language = "en";
    request.target = "t";
    request.depth = 1;
    // Unescaped, the answers hold 5 x 16,000 = 80,000 bytes; escaped they take 480,000, three
    // times the bound.
    for (int i = 0; i < 5; ++i) request.exchanges.push_back({"Q", std::string(16'000, '\x01')});
    // The field checks and the size check share one error text, so this must hold first for the
    // refusal below to prove anything about size.
    ASSERT_TRUE(training_request_is_valid(request));
    EXPECT_GT(training_user_message(request).size(), 160'000u);
    support::Runtime runtime{1, 1};
    // The future carries an exception out of the coroutine, and get() throws it again in this
    // thread.
    auto result = boost::asio::co_spawn(runtime.io(), training_turn(runtime, request, std::string("token")),
                                        boost::asio::use_future);
    try {
        result.get();
        ADD_FAILURE() << "sent";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), k_training_invalid_request);
    }
}

}  // namespace
}  // namespace vorn::training
