#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace vorn {
class App;
}

namespace vorn::account {

// The one keychain item that holds the session token.
inline constexpr const char* k_keychain_service = "vorn-app";
inline constexpr const char* k_keychain_account = "session-token";
inline constexpr std::chrono::milliseconds k_keychain_read_limit{5000};

// {isAuthenticated, token}: the development override, else the cached token,
// else (once per run, at most 5 s) the keychain's. Never fails.
boost::asio::awaitable<nlohmann::json> get_auth_state(App& app);

// Writes the keychain item and caches the token whatever the keychain said;
// throws CommandError with the keychain's message when the write failed.
void save_token(App& app, const std::string& token);

// Deletes the keychain item, then empties the cache; throws CommandError
// ("Impossible d'effacer le token du trousseau: ...") and keeps the cache
// when the keychain refused.
void delete_session_token(App& app);

}  // namespace vorn::account
