#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vorn::support {
class Runtime;
}
namespace vorn::support::http {
class CancelToken;
}

namespace vorn::account {

// The user a token belongs to, as the account service describes it; throws
// CommandError with "Token validation failed: <status>" or the client's text.
// `cancel`, when given, ends the request early ("request cancelled").
boost::asio::awaitable<nlohmann::json> fetch_session_user(support::Runtime& runtime, std::string token,
                                                          std::shared_ptr<support::http::CancelToken> cancel = nullptr);

// Trades a token for a fresh one; nothing is stored.
boost::asio::awaitable<std::string> refresh_token(support::Runtime& runtime, std::string token);

// The user in a get-session reply: "user" of a non-empty object (null
// included), else /data/user, else /session/user, else the whole body.
nlohmann::json pick_session_user(const nlohmann::json& body);

// /session/token, else the top-level "token" of an object; a string or nothing.
std::optional<std::string> find_refreshed_token(const nlohmann::json& body);

}  // namespace vorn::account
