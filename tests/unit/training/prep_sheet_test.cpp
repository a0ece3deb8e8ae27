/*
 * Checks a prep sheet in both directions: the request that goes to the chat model and the reply
 * that comes back. The fixture tests call the practice_prep_sheet command and then look at what
 * the local server received. Three gates are told apart by their error texts: the shape of the
 * record, then the token, then the limits on the fields. The reply test needs no server and hands
 * text straight to decode_prep_sheet, which gives back an ordered, shortened sheet or throws.
 */
#include "training/prep_sheet.hpp"

#include "practice_fixture.hpp"
#include "core/command_error.hpp"

namespace vorn::training {
namespace {

using nlohmann::json;

const std::string k_e = "\xC3\xA9";         // two bytes
const std::string k_euro = "\xE2\x82\xAC";  // three bytes

json minimal() { return {{"kind", "interview"}, {"language", "en"}, {"target", "Data engineer"}}; }

using PrepSheetFixture = PracticeFixture;

// The size limits are inclusive: 1,000 bytes of target pass and 1,001 fail, likewise 8,000 and
// 8,001 for the context or the company brief, and 20,000 and 20,001 for the documents.
TEST_F(PrepSheetFixture, RequestChecksCountBytesAndSendNothingWhenTheyFail) {
    struct Case {
        const char* what;
        json changes;
        // The defaults describe a refusal with a good token, so a case that gives only a text and
        // its changes expects k_prep_invalid_request.
        std::string token = k_token;
        bool accepted = false;
    };
    // The 334 euro signs take 334 * 3 = 1,002 bytes, so a count of characters would let them pass.
    // The first case breaks two rules at once and expects the token's error, which fixes the order
    // of the checks. A blank context passes although a blank target does not.
    const Case cases[] = {
        {"a blank token before an invalid request", {{"language", "EN"}}, "  \t", false},
        {"an ideographic space is white space", {}, "\xE3\x80\x80", false},
        {"language in capitals", {{"language", "EN"}}},
        {"language with a region", {{"language", "en-US"}}},
        {"fa is a code", {{"language", "fa"}}, k_token, true},
        {"is is a code", {{"language", "is"}}, k_token, true},
        {"a blank target", {{"target", " \xE3\x80\x80 "}}},
        {"a target of 1,000 bytes", {{"target", text_of_bytes(1'000, k_e)}}, k_token, true},
        {"a target of 334 three-byte characters", {{"target", text_of_bytes(1'002, k_euro)}}},
        {"a target of 1,001 bytes", {{"target", text_of_bytes(1'001, k_e)}}},
        {"a blank context", {{"context", "   "}}, k_token, true},
        {"a context of 8,000 bytes", {{"context", text_of_bytes(8'000, k_e)}}, k_token, true},
        {"a context of 8,001 bytes", {{"context", text_of_bytes(8'001, k_e)}}},
        {"documents of 20,000 bytes", {{"documents", text_of_bytes(20'000, k_e)}}, k_token, true},
        {"documents of 20,001 bytes", {{"documents", text_of_bytes(20'001, k_e)}}},
        {"a company brief of 8,000 bytes", {{"companyBrief", text_of_bytes(8'000, k_e)}}, k_token, true},
        {"a company brief of 8,001 bytes", {{"companyBrief", text_of_bytes(8'001, k_e)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->clear_requests();
        json request = minimal();
        // An empty {} in the table makes a null value, not an object, and update() throws on null.
        if (c.changes.is_object()) request.update(c.changes);
        auto answer = command("practice_prep_sheet", {{"request", request}, {"token", c.token}});
        if (c.accepted) {
            EXPECT_TRUE(answer.ok) << answer.error;
            EXPECT_EQ(server->requests_to(k_chat_path).size(), 1u);
            continue;
        }
        // The cases with a token of their own all have a blank one, so a difference from k_token
        // is enough to expect the login error.
        const bool no_token = c.token != k_token;
        EXPECT_EQ(answer.error, no_token ? k_not_authenticated : k_prep_invalid_request);
        EXPECT_TRUE(server->requests_to(k_chat_path).empty());
    }
}

TEST_F(PrepSheetFixture, TheBridgeRefusesARequestThatDoesNotFitItsRecord) {
    struct Case {
        const char* what;
        json request;
        std::string why;
    };
    json wrong_type = minimal();
    wrong_type["target"] = 5;
    json other_kind = minimal();
    other_kind["kind"] = "date";
    json null_optional = minimal();
    null_optional["context"] = nullptr;
    null_optional["extra"] = {{"ignored", true}};
    const Case cases[] = {
        {"a missing key", {{"kind", "meeting"}, {"language", "en"}}, "missing field `target`"},
        {"a wrong type", wrong_type, "invalid type: integer `5`, expected a string at `target`"},
        {"another kind", other_kind, "unknown variant `date`, expected `interview` or `meeting` at `kind`"},
        {"null and unknown keys are fine", null_optional, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The blank token stops the good record too, so no case can reach the server.
        auto answer = command("practice_prep_sheet", {{"request", c.request}, {"token", "  "}});
        // The record is read before the token is checked.
        EXPECT_EQ(answer.error, c.why.empty() ? std::string(k_not_authenticated)
                                              : "invalid args `request` for command `practice_prep_sheet`: " + c.why);
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(PrepSheetFixture, SendsTheRequestInItsOrderWithTheTenLinePrompt) {
    // json keeps its keys sorted, so companyBrief would come first if the order were taken from
    // the input. The expected text starts with kind instead, gives null for the absent context as
    // for the null companyBrief, and keeps the blanks around the target.
    json request = {{"companyBrief", nullptr}, {"target", " Caf\xC3\xA9 \"lead\" "}, {"kind", "meeting"},
                    {"language", "fr"}, {"documents", "CV\nline"}};
    auto answer = command("practice_prep_sheet", {{"request", request}, {"token", k_token}});
    ASSERT_TRUE(answer.ok) << answer.error;
    auto sent = sent_chat();
    EXPECT_EQ(sent.user, "{\"kind\":\"meeting\",\"language\":\"fr\",\"target\":\" Caf\xC3\xA9 \\\"lead\\\" \","
                         "\"context\":null,\"documents\":\"CV\\nline\",\"companyBrief\":null}");
    EXPECT_EQ(sent.system, k_preparation_prompt);
    // Size, line count and ending pin the prompt: ten lines have nine line feeds because the last
    // has none. An edit that changes its length must change the size here.
    EXPECT_EQ(k_preparation_prompt.size(), 1'398u);
    EXPECT_EQ(std::count(k_preparation_prompt.begin(), k_preparation_prompt.end(), '\n'), 9);
    EXPECT_TRUE(k_preparation_prompt.ends_with("on gaps or risks to prepare for."));
    EXPECT_EQ(sent.body["max_completion_tokens"], 1000);
    EXPECT_EQ(sent.request.header("x-vorn-usage-feature"), "ask");
    EXPECT_EQ(sent.request.body.find(k_token), std::string::npos);
    // The built-in relay answers a sheet that passes every check.
    EXPECT_EQ((*answer.ok)["stories"].size(), 1u);
}

// The decoder takes one JSON object with nothing but white space around it. One bad item refuses
// the whole reply; it is not just left out.
TEST(PrepSheetReply, IsOneStrictRecordCheckedItemByItemAndCut) {
    const json valid = {{"overview", " An overview. "},
                        {"likelyQuestions", {"q1"}},
                        {"questionsToAsk", {"a1"}},
                        {"stories", json::array({{{"title", "T"}, {"pitch", "P"}}})},
                        {"watchOuts", {"w1"}}};
    auto with = [&](const char* key, json value) {
        json sheet = valid;
        sheet[key] = std::move(value);
        return sheet.dump();
    };
    // Gives "item 1" to "item n", with `last` in the final place if it is not empty: many(9, " ")
    // ends in a blank ninth item.
    auto many = [](int n, const std::string& last = "") {
        json list = json::array();
        for (int i = 1; i <= n; ++i) list.push_back(i == n && !last.empty() ? last : "item " + std::to_string(i));
        return list;
    };
    json extra_key = valid;
    extra_key["score"] = 3;
    json missing = valid;
    missing.erase("watchOuts");
    // Written by hand because a json object cannot hold one key twice.
    const std::string duplicate =
        R"({"overview":"a","overview":"b","likelyQuestions":[],"questionsToAsk":[],"stories":[],"watchOuts":[]})";
    struct Case {
        const char* what;
        std::string content;
        bool ok;
    };
    // The limit of 900 bytes covers the overview and a pitch but not a title, which passes with
    // 2,000. The blank ninth question shows that items are checked before the list is cut to
    // eight, so a bad item counts even where the cut would have removed it.
    const Case cases[] = {
        {"valid, surrounded by white space", "\n  " + valid.dump() + " \n", true},
        {"a Markdown fence", "```json\n" + valid.dump() + "\n```", false},
        {"text before the record", "Here: " + valid.dump(), false},
        {"text after the record", valid.dump() + " ok", false},
        {"an empty reply", "  ", false},
        {"an extra key", extra_key.dump(), false},
        {"a duplicate key", duplicate, false},
        {"no watchOuts", missing.dump(), false},
        {"a story that is a string", with("stories", {"story"}), false},
        {"a story with a third key", with("stories", json::array({{{"title", "T"}, {"pitch", "P"}, {"x", 1}}})), false},
        {"a story with an empty title", with("stories", json::array({{{"title", ""}, {"pitch", "P"}}})), false},
        {"a title of 2,000 bytes", with("stories", json::array({{{"title", std::string(2'000, 't')}, {"pitch", "P"}}})),
         true},
        {"a pitch of 900 bytes", with("stories", json::array({{{"title", "T"}, {"pitch", std::string(900, 'p')}}})),
         true},
        {"a pitch of 901 bytes", with("stories", json::array({{{"title", "T"}, {"pitch", std::string(901, 'p')}}})),
         false},
        {"an overview of 900 bytes", with("overview", std::string(900, 'o')), true},
        {"an overview of 901 bytes", with("overview", std::string(901, 'o')), false},
        {"a blank overview", with("overview", " "), false},
        {"an overview that is no string", with("overview", json::array()), false},
        {"empty stories", with("stories", json::array()), true},
        {"a blank ninth question, which the cut would drop", with("likelyQuestions", many(9, " ")), false},
        {"a question that is no string", with("likelyQuestions", {1}), false},
        {"a blank watch-out", with("watchOuts", {"\xE3\x80\x80"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only CommandError is caught: a parser's own exception that got out of decode_prep_sheet
        // would fail the test.
        try {
            decode_prep_sheet(c.content);
            EXPECT_TRUE(c.ok);
        } catch (const CommandError& e) {
            EXPECT_FALSE(c.ok);
            EXPECT_STREQ(e.what(), k_prep_invalid_reply);
        }
    }

    // Each list is one item over its limit: 9 for 8, 7 for 6, and 5 for 4 twice. The cut raises no
    // error and keeps the first items.
    json big = valid;
    big["likelyQuestions"] = many(9);
    big["questionsToAsk"] = many(7);
    big["stories"] = json::array();
    for (int i = 0; i < 5; ++i) big["stories"].push_back({{"pitch", "P"}, {"title", "T" + std::to_string(i)}});
    big["watchOuts"] = many(5);
    const auto sheet = decode_prep_sheet(big.dump());
    EXPECT_EQ(sheet["overview"], " An overview. ");
    EXPECT_EQ(sheet["likelyQuestions"].size(), 8u);
    EXPECT_EQ(sheet["likelyQuestions"][7], "item 8");
    EXPECT_EQ(sheet["questionsToAsk"].size(), 6u);
    EXPECT_EQ(sheet["stories"].size(), 4u);
    EXPECT_EQ(sheet["watchOuts"].size(), 4u);
    // The result's keys in the record's order, a story's title first.
    EXPECT_EQ(sheet.dump().substr(0, 31), R"({"overview":" An overview. ","l)");
    EXPECT_EQ(sheet["stories"][0].dump(), R"({"title":"T0","pitch":"P"})");
}

}  // namespace
}  // namespace vorn::training
