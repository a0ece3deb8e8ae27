/*
 * Tests the practice review in both directions. The fixture tests send a request through the
 * command and look at what reaches the chat endpoint: the limits that stop it, the exact user
 * message and the system prompt. The last test skips the network and gives reply texts straight to
 * the decoder, which accepts one exact JSON shape and then shortens long lists. Limits are in
 * bytes, so the request cases use a two-byte character that a character count would let through.
 */
#include "training/practice_review.hpp"

#include "practice_fixture.hpp"
#include "core/command_error.hpp"

namespace vorn::training {
namespace {

using nlohmann::json;

const std::string k_e = "\xC3\xA9";  // two bytes

json turn(const std::string& role, const std::string& text) { return {{"role", role}, {"text", text}}; }

// The smallest request the tests build on: it is accepted as it stands, with each optional field
// left out. Cases change one key at a time, so a refusal points to that key.
json minimal() {
    return {{"kind", "interview"},
            {"language", "en"},
            {"target", "Data engineer"},
            {"turns", json::array({turn("assistant", "Why us?"), turn("user", "Because.")})}};
}

// Roles alternate from the assistant on, so for two or more turns only the number or the size can
// be at fault.
json turns_of(std::size_t n, const std::string& text = "t") {
    json turns = json::array();
    for (std::size_t i = 0; i < n; ++i) turns.push_back(turn(i % 2 == 0 ? "assistant" : "user", text));
    return turns;
}

using PracticeReviewFixture = PracticeFixture;

// The size cases come in pairs around a limit where both sides matter. A refused request must give
// the general error and leave the server without a chat request.
TEST_F(PracticeReviewFixture, RequestChecksCountBytesAndSendNothingWhenTheyFail) {
    struct Case {
        const char* what;
        json changes;
        bool accepted = false;
    };
    // An odd size is filled up with one "x": 1,001 bytes are 500 two-byte characters and an "x",
    // only 501 characters. The eleven turns are each within the turn limit and far below 80 in
    // number, so it is their sum of 88,000 bytes that is refused. An empty string among five
    // priorities is accepted.
    const Case cases[] = {
        {"language in capitals", {{"language", "Fr"}}},
        {"a blank target", {{"target", "  "}}},
        {"a target of 1,001 bytes", {{"target", text_of_bytes(1'001, k_e)}}},
        {"a context of 8,001 bytes", {{"context", text_of_bytes(8'001, k_e)}}},
        {"documents of 20,000 bytes", {{"documents", text_of_bytes(20'000, k_e)}}, true},
        {"documents of 20,001 bytes", {{"documents", text_of_bytes(20'001, k_e)}}},
        {"a company brief of 8,001 bytes", {{"companyBrief", text_of_bytes(8'001, k_e)}}},
        {"a single turn", {{"turns", json::array({turn("user", "hi")})}}},
        {"two assistant turns", {{"turns", json::array({turn("assistant", "a"), turn("assistant", "b")})}}},
        {"a role in capitals", {{"turns", json::array({turn("User", "a"), turn("user", "b")})}}},
        {"another role", {{"turns", json::array({turn("system", "a"), turn("user", "b")})}}},
        {"a turn of spaces", {{"turns", json::array({turn("assistant", "   "), turn("user", "b")})}}},
        {"a turn of 8,000 bytes", {{"turns", json::array({turn("assistant", "q"), turn("user", text_of_bytes(8'000, k_e))})}},
         true},
        {"a turn of 8,001 bytes", {{"turns", json::array({turn("assistant", "q"), turn("user", text_of_bytes(8'001, k_e))})}}},
        {"80 turns", {{"turns", turns_of(80)}}, true},
        {"81 turns", {{"turns", turns_of(81)}}},
        {"eleven turns of 8,000 bytes", {{"turns", turns_of(11, text_of_bytes(8'000, k_e))}}},
        {"five previous priorities", {{"previousPriorities", {"a", "b", "c", "d", ""}}}, true},
        {"six previous priorities", {{"previousPriorities", {"a", "b", "c", "d", "e", "f"}}}},
        {"a priority of 1,200 bytes", {{"previousPriorities", {text_of_bytes(1'200, k_e)}}}, true},
        {"a priority of 1,201 bytes", {{"previousPriorities", {text_of_bytes(1'201, k_e)}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->clear_requests();
        json request = minimal();
        // update replaces a top-level key as a whole: a case that gives turns loses both turns of
        // the minimal request.
        request.update(c.changes);
        auto answer = command("practice_review", {{"request", request}, {"token", k_token}});
        if (c.accepted) {
            EXPECT_TRUE(answer.ok) << answer.error;
            EXPECT_EQ(server->requests_to(k_chat_path).size(), 1u);
        } else {
            EXPECT_EQ(answer.error, k_review_invalid_request);
            EXPECT_TRUE(server->requests_to(k_chat_path).empty());
        }
    }
    // Both the turns and the token are bad here, and the token's error wins, so it is checked
    // first.
    json invalid = minimal();
    invalid["turns"] = json::array();
    EXPECT_EQ(command("practice_review", {{"request", invalid}, {"token", " \n"}}).error, k_not_authenticated);

    // A missing field is found while the arguments are decoded. The message then names the turn by
    // its index from 0, unlike the general error for a broken limit.
    json bad_turn = minimal();
    bad_turn["turns"][1].erase("text");
    EXPECT_EQ(command("practice_review", {{"request", bad_turn}, {"token", k_token}}).error,
              "invalid args `request` for command `practice_review`: missing field `text` at `turns[1]`");
    EXPECT_TRUE(server->requests_to(k_chat_path).empty());
}

// The user message is compared byte for byte. Missing context, documents and companyBrief are
// written as null, but a missing previousPriorities has no key at all.
TEST_F(PracticeReviewFixture, PreviousPrioritiesAreLeftOutUnlessGivenWhileDocumentsAreNull) {
    struct Case {
        const char* what;
        json priorities;  // "absent" leaves the key out
        std::string tail;
    };
    // Null counts as left out, while an empty array is passed on as one. The tail begins with the
    // bracket that closes turns, because that is where the optional key would follow.
    const Case cases[] = {
        {"left out", "absent", "]}"},
        {"null", nullptr, "]}"},
        {"an empty array", json::array(), "],\"previousPriorities\":[]}"},
        {"two items", {"Be concrete", "Sm\xC3\xB8rrebr\xC3\xB8""d"}, "],\"previousPriorities\":[\"Be concrete\",\"Sm\xC3\xB8rrebr\xC3\xB8""d\"]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->clear_requests();
        json request = minimal();
        // An unknown key inside a turn is accepted and must not show up in the message.
        request["turns"][0]["extra"] = "ignored";
        if (c.priorities != "absent") request["previousPriorities"] = c.priorities;
        auto answer = command("practice_review", {{"request", request}, {"token", k_token}});
        ASSERT_TRUE(answer.ok) << answer.error;
        auto sent = sent_chat();
        // The json type used here sorts its keys, so the order from kind to turns can only come
        // from the code that builds the message.
        EXPECT_EQ(sent.user, "{\"kind\":\"interview\",\"language\":\"en\",\"target\":\"Data engineer\",\"context\":null,"
                             "\"documents\":null,\"companyBrief\":null,\"turns\":[{\"role\":\"assistant\",\"text\":"
                             "\"Why us?\"},{\"role\":\"user\",\"text\":\"Because.\"}" + c.tail);
        EXPECT_EQ(sent.system, k_coaching_prompt);
    }
    // These counts pin the prompt, so an edit to it has to update them. The two bytes above ASCII
    // are the single accented letter searched for here; a typographic quote or dash slipped into
    // the text would raise that count.
    EXPECT_EQ(k_coaching_prompt.size(), 2'281u);
    EXPECT_EQ(std::count(k_coaching_prompt.begin(), k_coaching_prompt.end(), '\n'), 10);
    EXPECT_NE(k_coaching_prompt.find("Spanish \"t\xC3\xBA\")"), std::string_view::npos);
    EXPECT_EQ(std::count_if(k_coaching_prompt.begin(), k_coaching_prompt.end(),
                            [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
              2);
}

// A reply that breaks a rule is refused as a whole with one fixed error; nothing is repaired or
// partly kept.
TEST(PracticeReviewReply, IsOneStrictRecordCheckedItemByItemAndCut) {
    const json question = {{"question", "Why us?"}, {"note", "Good."}, {"retry", true}};
    const json valid = {{"summary", "Fine."}, {"strengths", {"s"}}, {"gaps", {"g"}}, {"priorities", {"p"}},
                        {"questions", json::array({question})}, {"followUp", ""}};
    auto with = [&](const char* key, json value) {
        json review = valid;
        review[key] = std::move(value);
        return review.dump();
    };
    // Changes one key of the single question. A discarded value is the signal to remove the key,
    // since null would be a value of its own.
    auto with_question = [&](const char* key, json value) {
        json q = question;
        if (value.is_discarded()) q.erase(key);
        else q[key] = std::move(value);
        return with("questions", json::array({q}));
    };
    json no_follow_up = valid;
    no_follow_up.erase("followUp");
    json seventh = valid;
    seventh["score"] = 1;
    // Eight good questions and a blank ninth. At most eight are kept, so refusing this reply shows
    // that items are checked before the list is cut.
    json nine_questions = json::array();
    for (int i = 0; i < 8; ++i) nine_questions.push_back(question);
    nine_questions.push_back({{"question", " "}, {"note", "n"}, {"retry", false}});
    struct Case {
        const char* what;
        std::string content;
        bool ok;
    };
    // followUp may be missing or empty, but not null. The question text may be far longer than the
    // note: 3,000 bytes pass there, while 1,201 bytes are too many for a note. A fenced reply
    // fails because the content must be the JSON alone.
    const Case cases[] = {
        {"valid", valid.dump(), true},
        {"no followUp", no_follow_up.dump(), true},
        {"followUp null", with("followUp", nullptr), false},
        {"followUp of 1,200 bytes", with("followUp", std::string(1'200, 'f')), true},
        {"followUp of 1,201 bytes", with("followUp", std::string(1'201, 'f')), false},
        {"a seventh key", seventh.dump(), false},
        {"a Markdown fence", "```\n" + valid.dump() + "\n```", false},
        {"a question without retry", with_question("retry", json(json::value_t::discarded)), false},
        {"retry as a string", with_question("retry", "true"), false},
        {"a question with a fourth key", with_question("why", "x"), false},
        {"a question of 3,000 bytes", with_question("question", std::string(3'000, 'q')), true},
        {"a note of 1,201 bytes", with_question("note", std::string(1'201, 'n')), false},
        {"a blank ninth question", with("questions", nine_questions), false},
        {"a summary of 1,200 bytes", with("summary", std::string(1'200, 's')), true},
        {"a blank summary", with("summary", "\t"), false},
        {"a blank strength", with("strengths", {"ok", ""}), false},
        {"a gap of 1,201 bytes", with("gaps", {std::string(1'201, 'g')}), false},
        {"priorities that are no list", with("priorities", "p"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both paths check the flag: a wrongly accepted text fails after the call, a wrongly
        // refused one in the handler. Another type of exception is not caught and fails the test.
        try {
            decode_practice_review(c.content);
            EXPECT_TRUE(c.ok);
        } catch (const CommandError& e) {
            EXPECT_FALSE(c.ok);
            EXPECT_STREQ(e.what(), k_review_invalid_reply);
        }
    }

    // Each list is longer than what is kept: 6 strengths and 6 gaps become 5, 4 priorities become
    // 3, and 9 questions become 8. followUp is missing here and must come back as an empty string.
    json big = no_follow_up;
    big["strengths"] = {"1", "2", "3", "4", "5", "6"};
    big["gaps"] = {"1", "2", "3", "4", "5", "6"};
    big["priorities"] = {"1", "2", "3", "4"};
    big["questions"] = json::array();
    // Only the first three questions ask for a retry, so index 2 still being true shows that the
    // order was kept.
    for (int i = 0; i < 9; ++i) big["questions"].push_back({{"retry", i < 3}, {"note", " n "}, {"question", "q"}});
    const auto review = decode_practice_review(big.dump());
    EXPECT_EQ(review["strengths"].size(), 5u);
    EXPECT_EQ(review["gaps"].size(), 5u);
    EXPECT_EQ(review["priorities"].size(), 3u);
    ASSERT_EQ(review["questions"].size(), 8u);
    // The keys come out in a fixed order, whatever order they arrived in, and the spaces around
    // the note are kept.
    EXPECT_EQ(review["questions"][0].dump(), R"({"question":"q","note":" n ","retry":true})");
    EXPECT_EQ(review["questions"][2]["retry"], true);
    EXPECT_EQ(review["followUp"], "");
    // The first 11 characters are the opening brace, the quoted key and its colon, so summary must
    // be the first key.
    EXPECT_EQ(review.dump().substr(0, 11), R"({"summary":)");
}

}  // namespace
}  // namespace vorn::training
