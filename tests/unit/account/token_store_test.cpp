/*
 * Checks where the sign-in state comes from and what may change it: an environment override, a
 * cache in memory and the platform keychain behind it. The keychain is a memory store that counts
 * its calls and can be told to fail or to block, so the tests can prove how often it is read and
 * what happens when it is slow. get_auth_state is a coroutine run on the fixture's runtime, while
 * saving and deleting are plain calls from the test thread. Several tests use that split to change
 * the state while the first read is still under way.
 */
#include "account/token_store.hpp"

#include "account/auth_token_cache.hpp"
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "core/command_error.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace vorn::account {
namespace {

using Op = platform::headless::MemorySecretStore::Op;
using namespace std::chrono_literals;

struct TokenStoreFixture : ::testing::Test {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    App app{platform, events, runtime, AppPaths{}};
    platform::headless::MemorySecretStore& keychain = platform.secrets();

    TokenStoreFixture() {
        ::unsetenv("VORN_DEV_AUTH_TOKEN");
        app.manage<AuthTokenCache>();
    }
    ~TokenStoreFixture() override { ::unsetenv("VORN_DEV_AUTH_TOKEN"); }

    // Starts the coroutine and returns at once, so a test can act while the keychain read is in
    // progress. Calling get() on the future waits for the answer and rethrows any exception.
    std::future<nlohmann::json> start_get_auth_state() {
        return boost::asio::co_spawn(runtime.io(), get_auth_state(app), boost::asio::use_future);
    }
    nlohmann::json auth_state() { return start_get_auth_state().get(); }
    std::optional<std::string> stored() { return keychain.read(k_keychain_service, k_keychain_account); }
};

const nlohmann::json k_signed_out = {{"isAuthenticated", false}, {"token", nullptr}};
nlohmann::json signed_in(const std::string& token) { return {{"isAuthenticated", true}, {"token", token}}; }

TEST_F(TokenStoreFixture, AFirstRunWithoutAnItemReadsTheKeychainOnce) {
    EXPECT_EQ(auth_state(), k_signed_out);
    // The absence of an item is remembered as well: a value that turns up later is not seen, and
    // two calls cost one read.
    keychain.set_raw(k_keychain_service, k_keychain_account, "appeared-later");
    EXPECT_EQ(auth_state(), k_signed_out);
    EXPECT_EQ(keychain.calls(Op::read), 1u);
}

TEST_F(TokenStoreFixture, AStoredTokenIsReadBackAndSavesOverwriteIt) {
    keychain.set_raw(k_keychain_service, k_keychain_account, "from-last-run");
    EXPECT_EQ(auth_state(), signed_in("from-last-run"));
    save_token(app, "first");
    save_token(app, "second");
    EXPECT_EQ(auth_state(), signed_in("second"));
    // The count is taken before stored(), which itself goes through the keychain's read.
    EXPECT_EQ(keychain.calls(Op::read), 1u);
    EXPECT_EQ(stored(), "second");
}

TEST_F(TokenStoreFixture, EmptyKeychainDataIsNoToken) {
    keychain.set_raw(k_keychain_service, k_keychain_account, "");
    EXPECT_EQ(auth_state(), k_signed_out);
}

TEST_F(TokenStoreFixture, ClearingAMissingItemSucceedsAndEmptiesTheCache) {
    save_token(app, "t");
    delete_session_token(app);
    // The item is already gone here, and deleting it again must not be an error.
    EXPECT_NO_THROW(delete_session_token(app));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(auth_state(), k_signed_out);
}

TEST_F(TokenStoreFixture, KeychainFailuresKeepTheirTexts) {
    keychain.fail_next(Op::write, "write denied");
    try {
        save_token(app, "kept-anyway");
        ADD_FAILURE() << "save_token succeeded";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "write denied");
    }
    // The save reported an error, yet the cache already holds the new token, so the user stays
    // signed in for this run.
    EXPECT_EQ(auth_state(), signed_in("kept-anyway"));

    keychain.fail_next(Op::remove, "locked");
    try {
        delete_session_token(app);
        ADD_FAILURE() << "delete succeeded";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "Impossible d'effacer le token du trousseau: locked");
    }
    // A failed removal leaves the cached token in place; the state must not claim a sign-out that
    // did not happen.
    EXPECT_EQ(auth_state(), signed_in("kept-anyway"));
}

TEST_F(TokenStoreFixture, AReadBlockedPastFiveSecondsAnswersSignedOutAndIsNotRetried) {
    keychain.set_raw(k_keychain_service, k_keychain_account, "slow");
    // The read takes 7 seconds and the limit is 5. The lower bound leaves 100 ms for timer
    // inaccuracy, and the upper one stays below 7 seconds to prove that the call did not wait for
    // the read to finish.
    keychain.block_reads_for(7s);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(auth_state(), k_signed_out);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 6900ms);
    EXPECT_EQ(auth_state(), k_signed_out);
    EXPECT_EQ(keychain.calls(Op::read), 1u);
}

TEST_F(TokenStoreFixture, ALateFirstReadNeverUndoesASaveOrAClear) {
    keychain.set_raw(k_keychain_service, k_keychain_account, "stale");
    keychain.block_reads_for(600ms);
    auto pending = start_get_auth_state();
    // Gives the read time to start. The clear then falls at about 100 ms and the read returns
    // "stale" at about 600 ms, too late to count.
    std::this_thread::sleep_for(100ms);
    delete_session_token(app);  // the user signed out while the read was under way
    EXPECT_EQ(pending.get(), k_signed_out);
    EXPECT_EQ(auth_state(), k_signed_out);
}

TEST_F(TokenStoreFixture, ASignInDuringTheFirstReadWins) {
    keychain.set_raw(k_keychain_service, k_keychain_account, "stale");
    keychain.block_reads_for(600ms);
    auto pending = start_get_auth_state();
    std::this_thread::sleep_for(100ms);
    // This changes the cache and not the keychain, so the pending call can get the new token only
    // by looking at the cache again after its read.
    app.state<AuthTokenCache>().replace(std::string("from-deep-link"));
    EXPECT_EQ(pending.get(), signed_in("from-deep-link"));
}

// An empty override counts as unset. Any other value is used as it is, spaces included, and
// clearing the session does not remove it.
TEST_F(TokenStoreFixture, TheDevelopmentOverrideWinsUnlessEmpty) {
    ::setenv("VORN_DEV_AUTH_TOKEN", "", 1);
    EXPECT_EQ(auth_state(), k_signed_out);
    ::setenv("VORN_DEV_AUTH_TOKEN", "  spaced  ", 1);
    EXPECT_EQ(auth_state(), signed_in("  spaced  "));
    delete_session_token(app);
    EXPECT_EQ(auth_state(), signed_in("  spaced  "));
}

}  // namespace
}  // namespace vorn::account
