/*
 * Tests the company research command from its arguments to its result, against a local server. The
 * first tests look at the request: how fields are cleaned and limited, what body and headers
 * leave, and that a refused request sends nothing. The later ones script the server's reply and
 * check what is kept, emptied or turned into an error. Request limits count characters while the
 * reply limit counts bytes, so the texts use a three-byte character to tell the two apart.
 */
#include "training/company_research.hpp"
#include "training/practice_frame.hpp"

#include "practice_fixture.hpp"
#include "core/command_error.hpp"

namespace vorn::training {
namespace {

using nlohmann::json;
using test_services::Reply;

const std::string k_ka = "\xE0\xB8\x81";  // a three-byte character

// Here n counts units, not bytes: chars(200) holds 200 characters in 600 bytes.
std::string chars(std::size_t n, const std::string& unit = k_ka) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += unit;
    return text;
}

using CompanyResearchFixture = PracticeFixture;

// A company or an address is required, and a role alone is not enough. Each body is compared as
// text, so a blank field that was sent as null or "" would fail the test.
TEST_F(CompanyResearchFixture, CleansTheRequestAndSendsOnlyWhatIsLeft) {
    struct Case {
        const char* what;
        json request;
        std::string sent;  // the body, or "" when refused
    };
    const Case cases[] = {
        {"only a role", {{"role", "Engineer"}}, ""},
        {"nothing", json::object(), ""},
        {"a company of spaces and a role", {{"company", "   "}, {"role", "Engineer"}}, ""},
        {"only a company", {{"company", "Acme"}}, R"({"company":"Acme"})"},
        {"only an address", {{"url", "https://acme.example/jobs"}}, R"({"url":"https://acme.example/jobs"})"},
        {"trimmed, null and blank fields absent",
         {{"company", " \xE3\x80\x80""Acme\n"}, {"role", "  "}, {"url", nullptr}, {"extra", 1}}, R"({"company":"Acme"})"},
        {"all three", {{"url", "http://x"}, {"role", " Lead "}, {"company", "Acme"}},
         R"({"company":"Acme","role":"Lead","url":"http://x"})"},
        {"200 three-byte characters", {{"company", " " + chars(200) + " "}}, "{\"company\":\"" + chars(200) + "\"}"},
        {"201 three-byte characters", {{"company", chars(201)}}, ""},
        {"a role of 300 characters", {{"company", "A"}, {"role", chars(300)}},
         "{\"company\":\"A\",\"role\":\"" + chars(300) + "\"}"},
        {"a role of 301 characters", {{"company", "A"}, {"role", chars(301)}}, ""},
        {"an address of 2,048 characters", {{"url", "https://" + chars(2'040, "a")}},
         "{\"url\":\"https://" + chars(2'040, "a") + "\"}"},
        {"an address of 2,049 characters", {{"url", "https://" + chars(2'041, "a")}}, ""},
        {"exactly http://", {{"url", "http://"}}, R"({"url":"http://"})"},
        {"a scheme in capitals", {{"url", "HTTPS://acme.example"}}, ""},
        {"no scheme", {{"company", "Acme"}, {"url", "acme.example"}}, ""},
        {"another scheme", {{"url", "ftp://acme.example"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the requests of the case before, so that the count below belongs to this case
        // alone.
        server->clear_requests();
        auto answer = command("research_company", {{"request", c.request}, {"token", k_token}});
        auto sent = server->requests_to(k_company_path);
        if (c.sent.empty()) {
            EXPECT_EQ(answer.error, k_company_invalid_request);
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_TRUE(answer.ok) << answer.error;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, c.sent);
    }
    // This request has only a role and would be refused as well; the answer shows that the token
    // is checked first.
    EXPECT_EQ(command("research_company", {{"request", {{"role", "r"}}}, {"token", "\t"}}).error, k_not_authenticated);
    // A wrong type fails while the arguments are decoded, before the command runs, and so gets the
    // decoder's message rather than the command's own error.
    EXPECT_EQ(command("research_company", {{"request", {{"company", 5}}}, {"token", k_token}}).error,
              "invalid args `request` for command `research_company`: invalid type: integer `5`, expected a string at "
              "`company`");
    // The last case of the loop cleared the list and sent nothing, so this covers the two calls
    // above.
    EXPECT_TRUE(server->requests_to(k_company_path).empty());
}

TEST_F(CompanyResearchFixture, SendsTheBackendHeadersWithoutTheUsageFeature) {
    auto answer = command("research_company", {{"request", {{"company", "Acme"}}}, {"token", k_token}});
    ASSERT_TRUE(answer.ok) << answer.error;
    // The result is compared as text, which also fixes the order of its keys.
    EXPECT_EQ(answer.ok->dump(),
              R"({"contextText":"Acme builds software; the research found its mission and products.","sources":)"
              R"([{"title":"Acme home","url":"https://example.com/"},{"title":"Acme careers","url":"https://example.com/jobs"}]})");
    auto sent = server->requests_to(k_company_path).at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent.header("x-app-client"), "VornApp/1.3.4 webkitgtk");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("x-vorn-usage-feature"), std::nullopt);
}

// A bad text fails the whole reply, but a bad source list only costs the sources: the text is
// still returned with an empty list.
TEST_F(CompanyResearchFixture, TheReplyIsCheckedStrictly) {
    // The extra rank must not reach the result. Of T1 to T10 the first eight are kept, so index 7
    // holds T8.
    json ten = json::array();
    for (int i = 1; i <= 10; ++i) ten.push_back({{"title", "T" + std::to_string(i)}, {"url", "u"}, {"rank", i}});
    // One incomplete source empties the whole list; the two good ones before it are not kept.
    json third_without_url = json::array({{{"title", "a"}, {"url", "u"}}, {{"title", "b"}, {"url", "u"}}, {{"title", "c"}}});
    Reply coded = Reply::json(401, {{"code", "UNAUTHORIZED"}, {"message", "invalid session"}});
    struct Case {
        const char* what;
        Reply reply;
        std::string expected;  // the result, or the error
    };
    // The text limit is 20,000 bytes after trimming: 6,666 characters of three bytes are 19,998,
    // and "xx" makes 20,000, with the four outer spaces not counted. 6,667 characters are 20,001
    // bytes and count as empty. A broken body and a missing reply give different errors.
    const Case cases[] = {
        {"ten sources keep eight", Reply::json(200, {{"contextText", " Text "}, {"sources", ten}}), "8 sources"},
        {"a third source without url", Reply::json(200, {{"contextText", "Text"}, {"sources", third_without_url}}),
         R"({"contextText":"Text","sources":[]})"},
        {"sources null", Reply::json(200, {{"contextText", "Text"}, {"sources", nullptr}}),
         R"({"contextText":"Text","sources":[]})"},
        {"sources no list", Reply::json(200, {{"contextText", "Text"}, {"sources", "x"}}),
         R"({"contextText":"Text","sources":[]})"},
        {"no sources", Reply::json(200, {{"contextText", "Text"}}), R"({"contextText":"Text","sources":[]})"},
        {"a blank text", Reply::json(200, {{"contextText", " \n "}}), k_company_empty},
        {"no text", Reply::json(200, {{"sources", json::array()}}), k_company_empty},
        {"a text that is no string", Reply::json(200, {{"contextText", 5}}), k_company_empty},
        {"a reply that is no object", Reply::json(200, json::array({"Text"})), k_company_empty},
        {"20,000 bytes trimmed", Reply::json(200, {{"contextText", "  " + chars(6'666) + "xx  "}}), "20000 bytes"},
        {"20,001 bytes trimmed", Reply::json(200, {{"contextText", chars(6'667)}}), k_company_empty},
        {"a body that is not JSON", Reply::text(200, "<html>"), k_company_invalid_reply},
        {"a body that breaks off",
         Reply{.chunks = {{std::chrono::milliseconds(0), "{\"contextText\":"}}, .truncate = true}, k_company_invalid_reply},
        {"a 401", coded, "UNAUTHORIZED: invalid session (401 Unauthorized)"},
        {"no reply", Reply{.drop = true}, k_company_network_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->script("POST", k_company_path, c.reply);
        auto answer = command("research_company", {{"request", {{"company", "Acme"}}}, {"token", k_token}});
        // A result where an error was expected is caught too: it reaches the last branch, where
        // its JSON cannot equal the error text. "8 sources" and "20000 bytes" are labels that
        // select a check, not texts to compare.
        if (!answer.ok) {
            EXPECT_EQ(answer.error, c.expected);
        } else if (c.expected == "8 sources") {
            EXPECT_EQ((*answer.ok)["contextText"], "Text");
            ASSERT_EQ((*answer.ok)["sources"].size(), 8u);
            EXPECT_EQ((*answer.ok)["sources"][7].dump(), R"({"title":"T8","url":"u"})");
        } else if (c.expected == "20000 bytes") {
            EXPECT_EQ((*answer.ok)["contextText"].get<std::string>().size(), 20'000u);
        } else {
            EXPECT_EQ(answer.ok->dump(), c.expected);
        }
    }
}

// The operation is called directly, past the command table, so that the test can pass a time-out
// of 800 ms. A stalled reply gives the same error as a dropped connection.
TEST_F(CompanyResearchFixture, AStalledReplyEndsAtTheTimeOut) {
    server->script("POST", k_company_path, Reply{.stall = true});
    CompanyResearchRequest request;
    request.company = "Acme";
    auto answer = await(research_company(runtime, request, k_token, std::chrono::milliseconds(800)));
    EXPECT_EQ(answer.error, k_company_network_error);
}

}  // namespace
}  // namespace vorn::training
