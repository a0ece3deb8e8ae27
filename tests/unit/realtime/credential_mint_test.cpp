/*
 * Checks how a realtime credential is fetched, from the two JSON helpers up to the whole request
 * against a local HTTP server. The fixture points the API address at that server and hooks a ring
 * buffer into the realtime logger, so a test can compare the request sent, the result returned and
 * the lines logged. Direct mints run through the fixture's blocking helper, which turns exceptions
 * into text. The practice voice tests go through the command instead, and also look at the outbox
 * table, where a reservation must appear after success and must not after a refusal. A scripted
 * reply has to be set before the call that should receive it.
 */
#include "realtime/connection/credential_mint.hpp"

#include "realtime_fixture.hpp"
#include "services/test_services.hpp"
#include "support/log.hpp"
#include "usage_outbox/outbox_store.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <future>

namespace vorn::realtime {
namespace {

using test_services::Reply;
using test_services::TestServices;
using namespace std::chrono_literals;

constexpr const char* k_mint_path = "/api/ai/openai/realtime-session";

// The nested place is looked at first, and its mere presence settles the outcome. With {"value":5}
// under session and "s3" at the top level, the answer is nullopt, not "s3". The top level counts
// when session is missing or is not an object, as with "flat", which gives "s6".
TEST(FindClientSecret, TheFirstPlaceThatExistsDecides) {
    struct Case {
        const char* reply;
        std::optional<std::string> secret;
    };
    const Case cases[] = {
        {R"({"session":{"client_secret":{"value":"s1"}}})", "s1"},
        {R"({"session":{"client_secret":"s0"},"client_secret":"later"})", "s0"},
        {R"({"client_secret":{"value":"s4"}})", "s4"},
        {R"({"client_secret":"s2"})", "s2"},
        {R"({"session":{"client_secret":{"value":5}},"client_secret":"s3"})", std::nullopt},
        {R"({"session":{"client_secret":{"value":""}},"client_secret":"s3"})", std::nullopt},
        {R"({"session":{"client_secret":{"other":1}},"client_secret":"s5"})", std::nullopt},
        {R"({"session":"flat","client_secret":"s6"})", "s6"},
        {R"({"session":[{"client_secret":"x"}],"client_secret":"s7"})", "s7"},
        {R"([1])", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_client_secret(nlohmann::json::parse(c.reply)), c.secret) << c.reply;
}

// The dumps are compared as text, so a change of key order or an extra member fails here even if
// the JSON means the same.
TEST(BuildMintBody, SortedKeysAndOptionalMembers) {
    EXPECT_EQ(build_mint_body(std::nullopt, std::nullopt).dump(),
              R"({"input_audio_format":"pcm16","model":"gpt-realtime-2.1-mini","output_audio_format":"pcm16","voice":"alloy"})");
    // An empty string counts as absent: neither instructions nor purpose may appear in the body as
    // "".
    EXPECT_EQ(build_mint_body(std::string(), std::string()).dump(), build_mint_body(std::nullopt, std::nullopt).dump());
    EXPECT_EQ(build_mint_body(std::string("Be kind"), std::string("practice")).dump(),
              R"({"input_audio_format":"pcm16","instructions":"Be kind","model":"gpt-realtime-2.1-mini",)"
              R"("output_audio_format":"pcm16","purpose":"practice","voice":"alloy"})");
}

struct MintFixture : testing::RealtimeFixture {
    TestServices server;
    // Keeps the latest 64 messages; older ones are overwritten. The logger shares ownership
    // through its sink list.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);

    MintFixture() {
        ::setenv("VORN_API_URL_DEV", server.base_url().c_str(), 1);
        // The server member is built before this body runs, so its address is known by now. The
        // buffer goes to the end of the sink list, and the reply variants test relies on that
        // place.
        support::logger("vorn::realtime")->sinks().push_back(log_lines);
    }
    ~MintFixture() override {
        auto& sinks = support::logger("vorn::realtime")->sinks();
        // Removal goes by pointer, so whichever buffer log_lines holds at this moment must be the
        // one registered. A test that swaps the buffer has to change both.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), log_lines), sinks.end());
        ::unsetenv("VORN_API_URL_DEV");
    }

    // On success the error is empty; on failure the credential is empty and the error carries the
    // exception's text.
    struct Result {
        std::optional<RealtimeCredential> credential;
        std::string error;
    };
    // Spawns the coroutine on the runtime's io context and blocks the calling thread until it
    // ends, so the context has to be running on another thread. No purpose is passed on this path.
    Result mint(std::string token = TestServices::k_default_token, std::optional<std::string> instructions = "Hi") {
        try {
            return {boost::asio::co_spawn(runtime.io(),
                                          mint_realtime_session(runtime, std::move(token), std::move(instructions),
                                                                std::nullopt),
                                          boost::asio::use_future)
                        .get(),
                    ""};
        } catch (const std::exception& e) {
            // A failure inside the coroutine is rethrown by the future's get() and ends up here as
            // plain text.
            return {std::nullopt, e.what()};
        }
    }
    // Joins the buffered lines without emptying the buffer, so lines from earlier mints in the
    // same test are still found.
    std::string logs() {
        std::string all;
        for (const auto& line : log_lines->last_formatted()) all += line;
        return all;
    }
    // Reads the outbox rows through its own connection, sorted by reservation so that comparisons
    // do not depend on insertion order.
    std::vector<std::vector<std::string>> reservations() {
        return outbox->connection().with([](SQLite::Database& db) {
            std::vector<std::vector<std::string>> rows;
            SQLite::Statement q(db, "SELECT origin, owner, reservation, model FROM listen_usage_outbox ORDER BY reservation");
            // Each step moves to the next row and returns false after the last, so an empty table
            // gives an empty list.
            while (q.executeStep())
                rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                                q.getColumn(3).getString()});
            return rows;
        });
    }
};

TEST_F(MintFixture, SendsTheBodyAndHeadersAndReadsTheCredential) {
    const auto result = mint();
    ASSERT_TRUE(result.credential) << result.error;
    // Just the prefix is compared, as the rest of the value is chosen by the test server.
    EXPECT_TRUE(result.credential->client_secret.starts_with("test-client-secret-"));
    EXPECT_TRUE(result.credential->reservation_id->starts_with("test-reservation-"));
    const auto requests = server.requests_to(k_mint_path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body,
              R"({"input_audio_format":"pcm16","instructions":"Hi","model":"gpt-realtime-2.1-mini",)"
              R"("output_audio_format":"pcm16","voice":"alloy"})");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer test-token");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("x-app-client"), "VornApp/1.3.4 webkitgtk");

    const auto logged = logs();
    // "Hi" is 2 UTF-16 units, and the byte count must equal the body the server really received.
    EXPECT_NE(logged.find("[realtime][start] stage=mint outcome=started instructions_utf16=2 request_bytes=" +
                          std::to_string(requests[0].body.size())),
              std::string::npos);
    EXPECT_NE(logged.find("[realtime][start] stage=mint outcome=ready elapsed_ms="), std::string::npos);
    // Neither the minted secret nor the account token may reach the log.
    EXPECT_EQ(logged.find(result.credential->client_secret), std::string::npos);
    EXPECT_EQ(logged.find("test-token"), std::string::npos);
}

// An empty error in a case means that success is expected, and the reservation is compared only
// then. The log text is checked for both outcomes.
TEST_F(MintFixture, ReplyVariantsGiveTheirTexts) {
    struct Case {
        const char* what;
        Reply reply;
        std::string error;
        std::optional<std::string> reservation;
        std::string log;
    };
    // A recognised code becomes the error text itself. Any other code, a different letter case or
    // a missing header falls back to status and reason phrase, with UNKNOWN in the log.
    const Case cases[] = {
        {"recognised code passes unchanged",
         Reply{.status = 403, .headers = {{"x-error-code", "OPENAI_ACCESS_FORBIDDEN"}}},
         "OPENAI_ACCESS_FORBIDDEN", std::nullopt, "outcome=rejected status=403 code=OPENAI_ACCESS_FORBIDDEN"},
        {"codes are case-sensitive", Reply{.status = 403, .headers = {{"x-error-code", "openai_access_forbidden"}}},
         "Realtime session request failed: 403 Forbidden", std::nullopt, "outcome=rejected status=403 code=UNKNOWN"},
        {"unrecognised code", Reply{.status = 502, .headers = {{"x-error-code", "SOMETHING_ELSE"}}},
         "Realtime session request failed: 502 Bad Gateway", std::nullopt, "code=UNKNOWN"},
        {"no header", Reply::json(500, {{"code", "INTERNAL_SERVER_ERROR"}}),
         "Realtime session request failed: 500 Internal Server Error", std::nullopt, "code=UNKNOWN"},
        {"invalid JSON", Reply::text(200, "not json"), "Invalid realtime session payload: invalid JSON", std::nullopt,
         "outcome=invalid_json status=200"},
        {"non-text secret earlier means missing",
         Reply::json(200, {{"session", {{"client_secret", {{"value", 5}}}}}, {"client_secret", "s3"}}),
         "Invalid realtime session payload: missing client secret", std::nullopt, "outcome=missing_secret"},
        {"flat secret without reservation", Reply::json(200, {{"client_secret", "s2"}}), "", std::nullopt,
         "outcome=ready"},
        {"empty reservation is kept", Reply::json(200, {{"client_secret", "s2"}, {"reservationId", ""}}), "",
         std::string(), "outcome=ready"},
        {"non-text reservation is absent", Reply::json(200, {{"client_secret", "s2"}, {"reservationId", 7}}), "",
         std::nullopt, "outcome=ready"},
    };
    for (const auto& c : cases) {
        server.script("POST", k_mint_path, c.reply);
        log_lines->last_formatted();
        const auto result = mint();
        EXPECT_EQ(result.error, c.error) << c.what;
        if (c.error.empty()) {
            ASSERT_TRUE(result.credential) << c.what;
            // The comparison is between optionals, so a reservation of "" stays distinct from
            // none: "" is kept, while the number 7 is treated as absent.
            EXPECT_EQ(result.credential->reservation_id, c.reservation) << c.what;
        }
        EXPECT_NE(logs().find(c.log), std::string::npos) << c.what << "\n" << logs();
        // Each case gets a fresh buffer. Several cases expect the same text, such as
        // "outcome=ready", and would otherwise match a line left by the case before.
        log_lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        auto& sinks = support::logger("vorn::realtime")->sinks();
        // Takes out the old buffer, which is the last sink because the constructor appended it.
        // Were another sink added after it, this would drop the wrong one.
        sinks.pop_back();
        sinks.push_back(log_lines);
    }
}

TEST_F(MintFixture, CountsInstructionsInUtf16UnitsAndLeavesOutEmptyOnes) {
    // The first character takes one UTF-16 unit and the emoji a surrogate pair, so 1 + 2 = 3,
    // although the text has 7 bytes and 2 code points.
    ASSERT_TRUE(mint(TestServices::k_default_token, "\xE4\xBD\xA0\xF0\x9F\x98\x80").credential);  // 你😀
    EXPECT_NE(logs().find("instructions_utf16=3 "), std::string::npos) << logs();
    ASSERT_TRUE(mint(TestServices::k_default_token, std::string()).credential);
    // The earlier line with 3 is still in the buffer. The blank after the number keeps the search
    // from matching a longer one.
    EXPECT_NE(logs().find("instructions_utf16=0 "), std::string::npos) << logs();
    // The last request is the one with empty instructions; the member is left out rather than sent
    // as "".
    EXPECT_FALSE(nlohmann::json::parse(server.requests_to(k_mint_path).back().body).contains("instructions"));
}

// No reply is scripted, so the server's own route judges the token, and its code comes back
// unchanged as the error.
TEST_F(MintFixture, TheBuiltInRouteRefusesAWrongToken) {
    EXPECT_EQ(mint("wrong").error, "UNAUTHORIZED");
}

TEST_F(MintFixture, AStalledMintWaitsWithoutATimeOfItsOwnUntilTheServerGoes) {
    // A second server is used because it must be destroyed in mid-request, while the fixture's own
    // one lives on.
    auto stalled = std::make_unique<TestServices>();
    ::setenv("VORN_API_URL_DEV", stalled->base_url().c_str(), 1);
    stalled->script("POST", k_mint_path, Reply{.stall = true});
    // The helper blocks, so it needs its own thread while this one watches and then ends the
    // server.
    auto pending = std::async(std::launch::async, [this] { return mint(); });
    // The request must have arrived first; otherwise the 500 ms below could pass before anything
    // was stalled.
    ASSERT_TRUE(stalled->wait_for_requests(k_mint_path, 1, 5s));
    EXPECT_EQ(pending.wait_for(500ms), std::future_status::timeout);
    stalled.reset();  // the server goes: the connection drops without a reply
    // This has to follow the reset, since the dropped connection is what lets the mint return.
    const auto result = pending.get();
    EXPECT_FALSE(result.credential);
    EXPECT_TRUE(result.error.starts_with("error sending request for url (")) << result.error;
    EXPECT_NE(logs().find("outcome=transport_failed timeout=false"), std::string::npos) << logs();
}

TEST_F(MintFixture, ARefusedConnectionIsATransportFailure) {
    ::setenv("VORN_API_URL_DEV", "http://127.0.0.1:1", 1);
    const auto result = mint();
    EXPECT_TRUE(result.error.starts_with("error sending request for url (http://127.0.0.1:1")) << result.error;
    // The connect flag tells a connection that was never made from one that dropped later; both
    // log timeout=false.
    EXPECT_NE(logs().find("outcome=transport_failed timeout=false connect=true"), std::string::npos) << logs();
}

TEST_F(MintFixture, PracticeVoiceRepliesAndRecordsTheReservation) {
    const auto answer = call("start_practice_voice", {{"token", TestServices::k_default_token}, {"instructions", "Coach me"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_TRUE(answer.value.is_object());
    const std::string reservation = answer.value["reservationId"];
    // The reply keeps the order in which its members were written: sorted keys would put model
    // before reservationId.
    EXPECT_EQ(answer.value.dump(), R"({"clientSecret":")" + answer.value["clientSecret"].get<std::string>() +
                                       R"(","reservationId":")" + reservation + R"(","model":"gpt-realtime-2.1-mini"})");
    // The row ties the reservation to the server's address as origin and to the user that the
    // token stands for.
    EXPECT_EQ(reservations(), (std::vector<std::vector<std::string>>{
                                  {server.base_url(), "user-1", reservation, "gpt-realtime-2.1-mini"}}));
    const auto body = nlohmann::json::parse(server.requests_to(k_mint_path).at(0).body);
    EXPECT_EQ(body["purpose"], "practice");
    EXPECT_EQ(body["instructions"], "Coach me");
}

TEST_F(MintFixture, PracticeVoiceWithoutReservationRecordsNothing) {
    server.script("POST", k_mint_path, Reply::json(200, {{"client_secret", "s2"}}));
    const auto answer = call("start_practice_voice", {{"token", TestServices::k_default_token}, {"instructions", "x"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    // The missing reservation is reported as an explicit null, and the call still succeeds without
    // an outbox row.
    EXPECT_EQ(answer.value.dump(), R"({"clientSecret":"s2","reservationId":null,"model":"gpt-realtime-2.1-mini"})");
    EXPECT_TRUE(reservations().empty());
}

TEST_F(MintFixture, PracticeVoiceChecksBeforeAnyRequest) {
    struct Case {
        const char* what;
        std::string token;
        std::string instructions;
        std::string error;
    };
    // The ideographic space U+3000 counts as blank too, and 24,001 bytes is one over the limit.
    const Case cases[] = {
        {"blank instructions", TestServices::k_default_token, " \n\t\u3000", "practice_invalid_instructions"},
        {"over 24,000 bytes", TestServices::k_default_token, std::string(24001, 'x'), "practice_invalid_instructions"},
        {"a refused token", "wrong", "x", "Token validation failed: 401 Unauthorized"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("start_practice_voice", {{"token", c.token}, {"instructions", c.instructions}}).error, c.error)
            << c.what;
    EXPECT_TRUE(server.requests_to(k_mint_path).empty());

    // The token is accepted here but the session's user id is empty, so there is no owner to book
    // usage on. The command must stop before minting.
    server.script("GET", "/api/auth/get-session", Reply::json(200, {{"user", {{"id", ""}}}}));
    EXPECT_EQ(call("start_practice_voice", {{"token", "t"}, {"instructions", "x"}}).error,
              "Missing authenticated usage owner");
    EXPECT_TRUE(server.requests_to(k_mint_path).empty());
    EXPECT_TRUE(reservations().empty());
}

// Exactly at the limit passes; the case of 24,001 bytes above is refused.
TEST_F(MintFixture, PracticeVoiceAcceptsExactly24000Bytes) {
    const auto answer =
        call("start_practice_voice", {{"token", TestServices::k_default_token}, {"instructions", std::string(24000, 'x')}});
    EXPECT_TRUE(answer.ok) << answer.error;
}

TEST_F(MintFixture, PracticeVoicePassesAReservationMismatchOn) {
    server.script("POST", k_mint_path, Reply::json(200, {{"client_secret", "s"}, {"reservationId", "taken"}}));
    // The same reservation id is booked for another owner beforehand, so the command's own booking
    // collides after a successful mint, and that error becomes the answer.
    usage_outbox::reserve_usage(*outbox, server.base_url(), "someone-else", "taken");
    EXPECT_EQ(call("start_practice_voice", {{"token", TestServices::k_default_token}, {"instructions", "x"}}).error,
              "Usage reservation identity mismatch");
}

}  // namespace
}  // namespace vorn::realtime
