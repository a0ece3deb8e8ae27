/*
 * Follows a sign-in link from its query string to the stored token and the event that reports the
 * outcome. The first tests call the parsing helpers directly; the fixture tests hand links to
 * handle_deep_link, which talks to a local test server and answers through the event bus. An
 * observer collects those events under a mutex, and the tests wait on a condition variable until
 * enough have arrived. The server's address must be in the environment before a link is handled.
 */
#include "account/deep_link.hpp"

#include "account/auth_token_cache.hpp"
#include "account/deep_link_code_guard.hpp"
#include "account/token_store.hpp"
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>

namespace vorn::account {
namespace {

using namespace std::chrono_literals;

TEST(DeepLinkQuery, IsReadAsAForm) {
    // An empty piece between two & is skipped, and a name without = gets an empty value. Both +
    // and %20 become spaces, the invalid UTF-8 byte %FF becomes U+FFFD (EF BF BD), and e==f is
    // split at its first =, leaving "=f".
    const auto pairs = parse_form_query("a=1&&b&c=x+y%20z&d=%FF&e==f");
    EXPECT_EQ(pairs, (QueryPairs{{"a", "1"}, {"b", ""}, {"c", "x y z"}, {"d", "\xEF\xBF\xBD"}, {"e", "=f"}}));
    const auto link = parse_form_query("authToken=first&token=second&Token=third");
    // The order in the link decides, not the order of the accepted names: authToken is listed last
    // but comes first in the link, so "first" wins. Names are case-sensitive, so "Token" never
    // matches.
    EXPECT_EQ(deep_link_query_value(link, {"token", "access_token", "session_token", "authToken"}), "first");
    EXPECT_EQ(deep_link_query_value(parse_form_query("Token=x"), {"token"}), std::nullopt);
}

TEST(ExchangedToken, IsTheFirstPresentMemberAndMustBeAString) {
    using nlohmann::json;
    EXPECT_EQ(find_exchanged_token(json::parse(R"({"access_token":"a","token":"t"})")), "t");
    // The first member present settles the result: a number under "token" gives nullopt, although
    // access_token holds a usable string.
    EXPECT_EQ(find_exchanged_token(json::parse(R"({"token":5,"access_token":"a"})")), std::nullopt);
    EXPECT_EQ(find_exchanged_token(json::parse(R"({"session":{"token":"s"}})")), "s");
    EXPECT_EQ(find_exchanged_token(json::parse(R"({"sessionToken":"st","session":{"token":"s"}})")), "st");
    EXPECT_EQ(find_exchanged_token(json::parse(R"({"nothing":1})")), std::nullopt);
}

struct DeepLinkFixture : ::testing::Test {
    test_services::TestServices server;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;

    DeepLinkFixture() {
        ::setenv("VORN_API_URL_DEV", server.base_url().c_str(), 1);
        app.manage<AuthTokenCache>();
        app.manage<DeepLinkCodeGuard>();
        // The waiting test thread reads the same vector, so the append is made under the mutex.
        // Each entry is the event name, a space and the payload as JSON, which is why text
        // payloads appear in quotes below.
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload,
                                   const std::optional<std::string>&) {
            std::lock_guard lock(mutex);
            seen.push_back(name + " " + payload.dump());
            changed.notify_all();
        });
    }
    ~DeepLinkFixture() override {
        // The runtime must stop before the members are destroyed. The mutex, condition variable
        // and vector are declared after it and so go first, while a task still running could reach
        // them through the observer.
        runtime.shutdown();
        ::unsetenv("VORN_API_URL_DEV");
    }
    // Returns a copy of what has arrived once there are at least `expected` events or 10 seconds
    // have passed. A timeout is not reported here; the caller's comparison then fails and shows
    // what did arrive.
    std::vector<std::string> events_after(const std::vector<std::string>& urls, std::size_t expected) {
        handle_deep_link(app, nlohmann::json(urls));
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return seen.size() >= expected; });
        return seen;
    }
};

TEST_F(DeepLinkFixture, LinksOfOtherHostsOrSchemesAreIgnored) {
    EXPECT_TRUE(events_after({"vorn://login?token=test-token", "other://auth?token=test-token", "not a url"}, 0).empty());
    // Waiting for zero events ends at once, so this pause gives a wrongly accepted link time to
    // produce one.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(seen.empty());
}

// An empty token value is treated like a missing one, and a source alone is not enough to sign in.
TEST_F(DeepLinkFixture, ALinkWithoutTokenOrCodeIsAnError) {
    for (const char* url : {"vorn://auth", "vorn://auth?token=", "vorn://auth?source=web"}) {
        seen.clear();
        EXPECT_EQ(events_after({url}, 1), std::vector<std::string>{R"(auth:callback-error "Token ou code manquant dans l'URL")"})
            << url;
    }
}

TEST_F(DeepLinkFixture, ATokenIsCheckedBeforeItIsStored) {
    EXPECT_EQ(events_after({"vorn://auth?token=wrong"}, 1),
              std::vector<std::string>{R"(auth:callback-error "Token validation failed: 401 Unauthorized")"});
    EXPECT_EQ(app.state<AuthTokenCache>().read(), std::nullopt);

    seen.clear();
    // With both a token and a code in the link the token is used, and the last check shows that no
    // exchange was requested.
    EXPECT_EQ(events_after({"vorn://auth?token=test-token&code=test-code"}, 1),
              std::vector<std::string>{R"(auth:callback-success {"token":"test-token"})"});
    EXPECT_EQ(app.state<AuthTokenCache>().read(), "test-token");
    EXPECT_EQ(platform.secrets().read(k_keychain_service, k_keychain_account), "test-token");
    EXPECT_TRUE(server.requests_to("/api/auth/electron/exchange").empty());
}

TEST_F(DeepLinkFixture, ACodeIsExchangedOnceWithinFiveSeconds) {
    // Both links carry the same code under different names. The second must be recognised as a
    // repeat, so one event and one exchange are expected, with the source taken from the first
    // link.
    const auto events = events_after({"vorn://auth?code=test-code&source=desktop", "vorn://auth?auth_code=test-code"}, 1);
    const auto exchanges = server.requests_to("/api/auth/electron/exchange");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].body, R"({"code":"test-code","source":"desktop"})");
    EXPECT_EQ(exchanges[0].header("authorization"), std::nullopt);
    // The token the exchange handed out: the one the services take from now on.
    const auto token = app.state<AuthTokenCache>().read();
    ASSERT_TRUE(token);
    EXPECT_TRUE(server.accepts_token(*token));
    const std::vector<std::string> expected = {"auth:callback-success " + nlohmann::json{{"token", *token}}.dump()};
    EXPECT_EQ(events, expected);

    // A different code is not held back by the repeat check: it reaches the server, whose 400
    // becomes the error text.
    seen.clear();
    EXPECT_EQ(events_after({"vorn://auth?code=other"}, 1),
              std::vector<std::string>{R"(auth:callback-error "Code exchange failed: 400 Bad Request")"});
}

TEST(DeepLinksIn, TakesOnlyTheLinksAfterTheProgramName) {
    EXPECT_EQ(deep_links_in({"vorn", "--flag", "vorn://auth?code=1", "https://x"}),
              nlohmann::json::array({"vorn://auth?code=1"}));
    // The first argument is skipped as the program name even when it looks like a link.
    EXPECT_EQ(deep_links_in({"vorn://auth?code=1"}), nlohmann::json::array());
}

}  // namespace
}  // namespace vorn::account
