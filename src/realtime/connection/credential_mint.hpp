#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vorn {
class App;
}
namespace vorn::support {
class Runtime;
}
namespace vorn::support::http {
class CancelToken;
}

namespace vorn::realtime {

inline constexpr const char* k_realtime_model = "gpt-realtime-2.1-mini";

// A short-lived client secret for the provider's realtime endpoint and the
// reservation under which the session's tokens are reported.
struct RealtimeCredential {
    std::string client_secret;  // never empty, never logged
    std::optional<std::string> reservation_id;
};

// The mint's request body, keys in ascending order.
nlohmann::json build_mint_body(const std::optional<std::string>& instructions, const std::optional<std::string>& purpose);

// The secret of a mint reply: the first of the known places that exists
// decides, and anything but a non-empty text there means no secret.
std::optional<std::string> find_client_secret(const nlohmann::json& reply);

// Asks the backend for a credential. Throws CommandError with the HTTP
// client's text, a recognised x-error-code, "Realtime session request failed:
// <status>" or "Invalid realtime session payload: ...". The request has no
// time limit of its own; `cancel`, when given, ends it early ("request
// cancelled"), as the runtime's shutdown does.
boost::asio::awaitable<RealtimeCredential> mint_realtime_session(
    support::Runtime& runtime, std::string token, std::optional<std::string> instructions,
    std::optional<std::string> purpose, std::shared_ptr<support::http::CancelToken> cancel = nullptr);

// The Practice window's voice session: checks, the user, the mint and the
// usage reservation; replies {clientSecret, reservationId, model}.
boost::asio::awaitable<nlohmann::ordered_json> start_practice_voice(App& app, std::string token,
                                                                    std::string instructions);

}  // namespace vorn::realtime
