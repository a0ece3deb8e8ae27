/*
 * Asks the account service who a token belongs to, and trades a token for a fresh one. Both
 * coroutines build a request and hand it to one helper, which turns transport errors, refused
 * statuses and unreadable bodies into CommandError. The reply then goes through a picker that
 * accepts several shapes, since the user or token may sit at different depths. Nothing is kept
 * between calls, so storing a refreshed token is left to the caller.
 */
#include "account/session_user.hpp"

#include "account/backend.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "support/runtime.hpp"
#include "support/strict_json.hpp"

namespace vorn::account {
namespace {

constexpr std::chrono::seconds k_session_user_timeout{10};

// The result points into `body` and is valid only while `body` lives unchanged. A missing level or
// a non-object gives nullptr, but a JSON null stored under `second` gives a real pointer to that
// null.
const nlohmann::json* at_path(const nlohmann::json& body, const char* first, const char* second) {
    if (!body.is_object()) return nullptr;
    auto a = body.find(first);
    if (a == body.end() || !a->is_object()) return nullptr;
    auto b = a->find(second);
    return b == a->end() ? nullptr : &*b;
}

// Sends one account request and reads its JSON reply. Transport and decoding
// failures reach the page as the client's own text; a status outside 200-299
// as `failure_prefix` and the status text.
boost::asio::awaitable<nlohmann::json> exchange(support::Runtime& runtime, support::http::Request request,
                                                std::string failure_prefix,
                                                std::shared_ptr<support::http::CancelToken> cancel = nullptr) {
    support::http::Response response;
    try {
        response = co_await support::http::send(runtime, std::move(request), std::move(cancel));
    } catch (const support::http::HttpError& e) {
        throw CommandError(e.what());
    }
    if (response.status < 200 || response.status > 299)
        throw CommandError(failure_prefix + support::http::status_text(response.status));
    try {
        co_return support::http::parse_json_body(response);
    } catch (const support::http::HttpError& e) {
        throw CommandError(e.what());
    }
}

}  // namespace

nlohmann::json pick_session_user(const nlohmann::json& body) {
    if (body.is_object() && !body.empty()) {
        // The mere presence of "user" decides: {"user": null, "data": {"user": {"id": 1}}} gives
        // null, while without the first member it gives {"id": 1}.
        if (auto it = body.find("user"); it != body.end()) return *it;
    }
    if (const auto* user = at_path(body, "data", "user")) return *user;
    if (const auto* user = at_path(body, "session", "user")) return *user;
    return body;
}

std::optional<std::string> find_refreshed_token(const nlohmann::json& body) {
    const nlohmann::json* token = at_path(body, "session", "token");
    // The top-level token is tried only when /session/token is absent. A number there ends the
    // search with nothing, even beside a usable top-level string.
    if (token == nullptr && body.is_object()) {
        if (auto it = body.find("token"); it != body.end()) token = &*it;
    }
    if (token == nullptr || !token->is_string()) return std::nullopt;
    return token->get<std::string>();
}

boost::asio::awaitable<nlohmann::json> fetch_session_user(support::Runtime& runtime, std::string token,
                                                          std::shared_ptr<support::http::CancelToken> cancel) {
    support::http::Request request;
    request.method = "GET";
    request.url = resolve_api_base_url() + "/api/auth/get-session";
    request.headers = backend_headers(&token);
    request.timeout = k_session_user_timeout;
    // The reply is a temporary that ends with this statement; the picker returns a copy, so
    // nothing points into it afterwards.
    co_return pick_session_user(co_await exchange(runtime, std::move(request), "Token validation failed: ", std::move(cancel)));
}

boost::asio::awaitable<std::string> refresh_token(support::Runtime& runtime, std::string token) {
    const std::string base = resolve_api_base_url();
    // The origin loses every trailing slash, so that the Referer below ends in exactly one. The
    // request URL is built from the unstripped base.
    std::string origin = base;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();

    support::http::Request request;
    request.method = "POST";
    request.url = base + "/api/auth/electron/refresh";
    // The token travels in the body only: no Authorization header here.
    request.headers = {{"Content-Type", "application/json"},
                       {"X-App-Client", k_client_identification},
                       {"Origin", origin},
                       {"Referer", origin + "/"}};
    request.body = support::json_text(nlohmann::json{{"token", token}});
    auto fresh = find_refreshed_token(co_await exchange(runtime, std::move(request), "Token refresh failed: "));
    if (!fresh) throw CommandError("No token in refresh response");
    co_return *fresh;
}

}  // namespace vorn::account
