/*
 * Checks the rules that turn a service reply into an error text, a user object or a refreshed
 * token, and the rule that picks the service's base URL. Nothing is sent: replies are built in
 * memory by a small helper or parsed from JSON literals, then passed straight to the function
 * under test. Most cases sit in tables whose label is printed when a comparison fails. The base
 * URL test is the exception, since its input is an environment variable that it sets and finally
 * removes.
 */
#include "account/backend.hpp"

#include "account/session_user.hpp"
#include "support/http.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorn::account {
namespace {

support::http::Response reply(long status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    support::http::Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// The table fixes an order of preference: a string "code" in the body, then the x-error-code
// header, then the raw body behind "Chat API error:". A message is used on its own only beside a
// valid code, so {"code":7,"message":"m"} falls through to the raw body.
TEST(BuildApiError, TakesTheShapeOfWhatTheReplyCarries) {
    const std::string long_body(600, 'x');
    std::string multibyte;
    // Each é is two bytes, so this text has 600 characters in 1200 bytes. The cut keeps 500
    // characters, which is why the expected value takes 1000 bytes; a cut at 500 bytes would keep
    // just 250 characters.
    for (int i = 0; i < 600; ++i) multibyte += "\xC3\xA9";  // é
    struct Case {
        const char* what;
        support::http::Response response;
        std::string expected;
    };
    const Case cases[] = {
        {"header only", reply(401, "", {{"x-error-code", "UNAUTHORIZED"}}), "UNAUTHORIZED (401 Unauthorized)"},
        {"body code wins over header", reply(403, R"({"code":"OPENAI_ACCESS_FORBIDDEN"})", {{"x-error-code", "UNAUTHORIZED"}}),
         "OPENAI_ACCESS_FORBIDDEN (403 Forbidden)"},
        {"code with message", reply(429, R"({"code":"CLAUDE_RATE_LIMITED","message":"slow down"})"),
         "CLAUDE_RATE_LIMITED: slow down (429 Too Many Requests)"},
        {"message without code keeps the raw body", reply(500, R"({"message":"boom"})"),
         "Chat API error: 500 Internal Server Error \u2014 {\"message\":\"boom\"}"},
        {"plain word", reply(500, "oops"), "Chat API error: 500 Internal Server Error \u2014 oops"},
        {"non-string members count as absent", reply(400, R"({"code":7,"message":"m"})"),
         "Chat API error: 400 Bad Request \u2014 {\"code\":7,\"message\":\"m\"}"},
        {"header with a byte above 0x7E is ignored", reply(502, "down", {{"x-error-code", "BAD\xC3\xA9"}}),
         "Chat API error: 502 Bad Gateway \u2014 down"},
        {"empty header gives an empty code", reply(400, "", {{"x-error-code", ""}}), " (400 Bad Request)"},
        {"600 characters are cut to 500", reply(500, long_body),
         "Chat API error: 500 Internal Server Error \u2014 " + std::string(500, 'x')},
        {"cut by characters, not bytes", reply(500, multibyte),
         "Chat API error: 500 Internal Server Error \u2014 " + multibyte.substr(0, 1000)},
        {"unknown status", reply(599, "x"), "Chat API error: 599 <unknown status code> \u2014 x"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_api_error(c.response), c.expected) << c.what;
}

// An override that is set but empty still counts and gives an empty URL. The value is read again
// on each call, so changes made between the calls take effect.
TEST(ResolveApiBaseUrl, UsesTheOverrideVerbatimOnEveryCall) {
    ::setenv("VORN_API_URL_DEV", "http://127.0.0.1:9//", 1);
    EXPECT_EQ(resolve_api_base_url(), "http://127.0.0.1:9//");
    ::setenv("VORN_API_URL_DEV", "", 1);
    EXPECT_EQ(resolve_api_base_url(), "");
    ::setenv("VORN_API_URL_DEV", "\xff", 1);
    // A lone 0xFF byte is not valid UTF-8, and such an override must not be returned as it stands.
    EXPECT_NE(resolve_api_base_url(), "\xff");
    ::unsetenv("VORN_API_URL_DEV");
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(resolve_api_base_url().rfind("https://", 0), 0u);
}

TEST(SessionUser, IsPickedInTheServiceOrder) {
    using nlohmann::json;
    struct Case {
        const char* what;
        json body;
        json expected;
    };
    const Case cases[] = {
        {"top-level user wins even when null", json::parse(R"({"user":null,"data":{"user":{"id":"d"}}})"), nullptr},
        {"user object", json::parse(R"({"user":{"id":"u"}})"), json::parse(R"({"id":"u"})")},
        {"only under data", json::parse(R"({"data":{"user":{"id":"d"}}})"), json::parse(R"({"id":"d"})")},
        {"only under session", json::parse(R"({"session":{"user":{"id":"s"}}})"), json::parse(R"({"id":"s"})")},
        {"bare user", json::parse(R"({"id":"b","email":"e"})"), json::parse(R"({"id":"b","email":"e"})")},
        {"a string", json("text"), json("text")},
        {"an array", json::array({1, 2}), json::array({1, 2})},
        {"empty object", json::object(), json::object()},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_session_user(c.body), c.expected) << c.what;
}

TEST(RefreshedToken, IsFoundUnderSessionFirst) {
    using nlohmann::json;
    EXPECT_EQ(find_refreshed_token(json::parse(R"({"token":"top","session":{"token":"inner"}})")), "inner");
    EXPECT_EQ(find_refreshed_token(json::parse(R"({"token":"top"})")), "top");
    // An empty string is a found token and differs from nullopt, which means that no usable one
    // was there.
    EXPECT_EQ(find_refreshed_token(json::parse(R"({"token":""})")), "");
    EXPECT_EQ(find_refreshed_token(json::parse(R"({"token":5})")), std::nullopt);
    // A session token of the wrong type ends the search; the valid top-level "top" is not used as
    // a fallback.
    EXPECT_EQ(find_refreshed_token(json::parse(R"({"session":{"token":5},"token":"top"})")), std::nullopt);
    EXPECT_EQ(find_refreshed_token(json::parse(R"(["token"])")), std::nullopt);
}

}  // namespace
}  // namespace vorn::account
