/*
 * Keeps the session token in the keychain, which outlasts the run, and in AuthTokenCache, which
 * serves the calls of this run. A read tries the override, then the cache, then the keychain,
 * where one caller loads while the others wait on the cache. Saving and deleting go to the
 * keychain first and replace the cached value afterwards.
 */
#include "account/token_store.hpp"

#include "account/auth_token_cache.hpp"
#include "core/app.hpp"
#include "platform/platform.hpp"
#include "platform/secret_store.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

#include <cstdlib>
#include <future>
#include <memory>

namespace vorn::account {
namespace {

auto log() { return support::logger("vorn::account"); }

constexpr const char* k_item_not_found = "The specified item could not be found in the keychain.";

nlohmann::json auth_state(const std::optional<std::string>& token) {
    return {{"isAuthenticated", token.has_value()}, {"token", token ? nlohmann::json(*token) : nlohmann::json()}};
}

std::optional<std::string> dev_override() {
    const char* v = std::getenv("VORN_DEV_AUTH_TOKEN");
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// Reads the keychain once, bounded by the read limit. A read still running
// after the limit is abandoned on the blocking pool; its result is dropped.
boost::asio::awaitable<void> load_from_keychain(App& app, AuthTokenCache& cache) {
    // Taken before the read starts, so the cache can turn down a keychain value that has become
    // older than a token saved or deleted meanwhile.
    const auto generation = cache.generation();
    // Shared with the blocking task because that task may outlive this coroutine: after a timeout
    // it still needs a promise to put its late result in.
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = result->get_future();
    auto& secrets = app.platform().secrets();
    app.runtime().post_blocking([result, &secrets] {
        try {
            result->set_value(secrets.read(k_keychain_service, k_keychain_account));
        } catch (...) {
            result->set_exception(std::current_exception());
        }
    });
    // The wait itself blocks, so it takes a second pool job instead of holding up the coroutine's
    // thread. Capturing `future` by reference works because this frame stays suspended until the
    // wait returns.
    const bool answered = co_await app.runtime().run_blocking(
        [&future] { return future.wait_for(k_keychain_read_limit) == std::future_status::ready; });

    std::string failure;
    if (!answered) {
        failure = "Keychain read timed out after " + std::to_string(k_keychain_read_limit.count()) + " ms";
    } else {
        try {
            auto token = future.get();
            if (!token) {
                failure = k_item_not_found;
            } else if (!token->empty()) {
                // Empty data is no token: an empty bearer would only be refused later.
                cache.fill_if_unchanged(std::move(*token), generation);
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) log()->warn("Lecture du token depuis le trousseau échouée: {}", failure);
}

}  // namespace

boost::asio::awaitable<nlohmann::json> get_auth_state(App& app) {
    auto& cache = app.state<AuthTokenCache>();
    if (auto token = dev_override()) {
        // The override also goes into the cache, so code that reads the cache directly sees the
        // same token.
        cache.replace(*token);
        co_return auth_state(token);
    }
    if (auto token = cache.read()) co_return auth_state(token);

    // The caller that gets true here must reach finish_loading, or those in wait_until_loaded
    // would keep waiting. That is why a failed load is logged here and not passed on.
    if (cache.begin_loading()) {
        try {
            co_await load_from_keychain(app, cache);
        } catch (const std::exception& e) {
            log()->warn("Lecture du token depuis le trousseau échouée: Keychain worker failed: {}", e.what());
        }
        cache.finish_loading();
    } else {
        co_await app.runtime().run_blocking([&cache] { cache.wait_until_loaded(); });
    }
    // Read again instead of passing the loaded value along: this covers the waiting callers, a
    // timed-out load and a token saved in the meantime alike.
    co_return auth_state(cache.read());
}

void save_token(App& app, const std::string& token) {
    std::string failure;
    try {
        app.platform().secrets().write(k_keychain_service, k_keychain_account, token);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Reached after a failed write too, so the token works for this run; the failure is reported
    // only once the cache holds it.
    app.state<AuthTokenCache>().replace(token);
    if (!failure.empty()) throw CommandError(failure);
}

void delete_session_token(App& app) {
    try {
        app.platform().secrets().remove(k_keychain_service, k_keychain_account);
    } catch (const std::exception& e) {
        throw CommandError(std::string("Impossible d'effacer le token du trousseau: ") + e.what());
    }
    app.state<AuthTokenCache>().replace(std::nullopt);
}

}  // namespace vorn::account
