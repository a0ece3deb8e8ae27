/*
 * Turns links opened with the app's scheme into a signed-in session. Each link is split into
 * scheme, host and query; a token in it is checked and stored, while a code is first exchanged for
 * a token at the backend. Both paths run as spawned tasks and report to the page through the
 * auth:callback events, not through a return value. sign_in starts the process by opening the
 * sign-in page.
 */
#include "account/deep_link.hpp"

#include "account/auth_token_cache.hpp"
#include "account/backend.hpp"
#include "account/deep_link_code_guard.hpp"
#include "account/session_user.hpp"
#include "account/token_store.hpp"
#include "core/app.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "support/text.hpp"
#include "support/strict_json.hpp"

#include <chrono>

namespace vorn::account {
namespace {

auto log() { return support::logger("vorn::account"); }

constexpr auto k_repeat_window = std::chrono::seconds(5);
constexpr auto k_exchange_timeout = std::chrono::seconds(15);
constexpr const char* k_missing = "Token ou code manquant dans l'URL";

// The query can carry a token or a code, so log lines get only the part before the '?'. A link
// without one is returned whole.
std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::int64_t monotonic_ms() {
    // The steady clock doesn't follow changes of the system time, so these can't lengthen or
    // shorten the repeat window.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A token from a link is checked against the account service before it is
// kept: a link is outside input, and anything could have opened it. A token
// the service itself just gave in exchange for a code needs no check.
boost::asio::awaitable<void> store_deep_link_token(App& app, std::string token, bool check) {
    std::string failure;
    if (check) {
        try {
            co_await fetch_session_user(app.runtime(), token);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        log()->warn("Deep link auth: token refusé: {}", failure);
        app.emit("auth:callback-error", failure);
        co_return;
    }
    // The cache is set before the keychain is written. If that write fails, the error is logged
    // and the sign-in still counts, with the token held in memory for this process.
    app.state<AuthTokenCache>().replace(token);
    try {
        app.platform().secrets().write(k_keychain_service, k_keychain_account, token);
    } catch (const std::exception& e) {
        log()->error("Échec de l'écriture du token dans le trousseau: {}", e.what());
    }
    nlohmann::ordered_json payload;
    payload["token"] = token;
    app.emit("auth:callback-success", payload);
    log()->info("Auth callback traité avec succès");
}

boost::asio::awaitable<void> exchange_sign_in_code(App& app, std::string code, std::optional<std::string> source) {
    std::string failure;
    std::optional<std::string> token;
    try {
        nlohmann::ordered_json body;
        body["code"] = code;
        // A link that names no source is sent as "web".
        body["source"] = source.value_or("web");
        support::http::Request request;
        request.method = "POST";
        request.url = resolve_api_base_url() + "/api/auth/electron/exchange";
        // There is no session yet, so the null token leaves out the Authorization header; the JSON
        // content type is added by default.
        request.headers = backend_headers(nullptr);
        request.body = support::json_text(body);
        request.timeout = k_exchange_timeout;
        request.http1_only = true;
        auto response = co_await support::http::send(app.runtime(), std::move(request));
        if (response.status < 200 || response.status > 299) {
            failure = "Code exchange failed: " + support::http::status_text(response.status);
        } else {
            // A 2xx status alone is not enough: a reply without a usable token is reported as a
            // failure too.
            token = find_exchanged_token(support::http::parse_json_body(response));
            if (!token) failure = "Code exchange succeeded but no token was returned";
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        log()->warn("Code exchange failed: {}", failure);
        app.emit("auth:callback-error", failure);
        co_return;
    }
    co_await store_deep_link_token(app, std::move(*token), false);
}

void spawn(App& app, boost::asio::awaitable<void> task) {
    // The handler runs when the task ends and gets a null pointer on success. An exception that
    // escaped the coroutine is rethrown here just to log its text.
    app.runtime().spawn(std::move(task), [](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            log()->error("[deep-link] sign-in task failed: {}", ex.what());
        } catch (...) {
        }
    });
}

void handle_one(App& app, const std::string& url) {
    log()->info("Deep link reçu: {}", without_query(url));
    auto parts = parse_deep_link(url);
    if (!parts) {
        log()->warn("URL deep link invalide: {}", without_query(url));
        return;
    }
    if (parts->scheme != "vorn" || parts->host != "auth") return;
    const auto pairs = parse_form_query(parts->query);
    const auto token = deep_link_query_value(pairs, {"token", "access_token", "session_token", "authToken"});
    const auto code = deep_link_query_value(pairs, {"code", "auth_code"});
    const auto source = deep_link_query_value(pairs, {"source"});

    // An empty token or code is no sign-in: refused like a link without either.
    if (token && !token->empty()) {
        // A token wins over a code when a link carries both. The task gets its own copy, since it
        // can outlive this function's locals.
        spawn(app, store_deep_link_token(app, *token, true));
        return;
    }
    if (code && !code->empty()) {
        const auto now = monotonic_ms();
        // The comparison and the update happen under one lock, so two deliveries of the same link
        // can't both count as the first.
        const bool repeat = app.state<DeepLinkCodeGuard>().last.with([&](std::optional<RememberedCode>& last) {
            if (last && last->code == *code &&
                now - last->received_at_ms < std::chrono::milliseconds(k_repeat_window).count())
                return true;
            // Only the latest code is remembered: after A and then B, another A is exchanged
            // again, even within the window.
            last = RememberedCode{*code, now};
            return false;
        });
        if (repeat) {
            log()->info("Deep link auth: code déjà traité il y a <5s, ignoré (livraison en double)");
            return;
        }
        spawn(app, exchange_sign_in_code(app, *code, source));
        return;
    }
    app.emit("auth:callback-error", k_missing);
    log()->warn("Deep link auth sans token ni code: {}", without_query(url));
}

}  // namespace

std::optional<DeepLinkParts> parse_deep_link(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    DeepLinkParts parts;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        // A scheme starts with a letter; digits, '+', '-' and '.' may follow. The casts matter
        // because isalpha and isdigit are undefined for negative char values.
        const bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                        (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
        parts.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    auto rest = url.substr(colon + 1);
    // The fragment goes first: a '?' after the '#' belongs to it and must not start a query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        parts.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    // Without "//" the host stays empty, so handle_one ignores a link such as "vorn:auth?code=1".
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        // Everything up to the next '/' counts as the host, a port included: "auth:80" would not
        // match "auth".
        parts.host = std::string(rest.substr(0, rest.find('/')));
        for (auto& c : parts.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return parts;
}

QueryPairs parse_form_query(std::string_view query) {
    QueryPairs pairs;
    auto decode = [](std::string_view s) {
        std::string plus(s);
        // Plus signs become spaces before percent decoding, so an encoded plus survives: "a+b%2Bc"
        // gives "a b+c".
        for (auto& c : plus)
            if (c == '+') c = ' ';
        return support::percent_decode_lossy(plus);
    };
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        // Only the first '=' separates, so "token=ab==" keeps the value "ab==". A piece without
        // one becomes a key with an empty value.
        const auto eq = piece.find('=');
        pairs.emplace_back(decode(piece.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
    }
    return pairs;
}

std::optional<std::string> deep_link_query_value(const QueryPairs& pairs, const std::vector<std::string_view>& keys) {
    // The order of the link decides, not the order of `keys`: "access_token=A&token=B" gives A.
    // The first match is returned even when its value is empty.
    for (const auto& [key, value] : pairs)
        for (auto k : keys)
            if (key == k) return value;
    return std::nullopt;
}

std::optional<std::string> find_exchanged_token(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::nullopt;
    // The first of these names present in the reply settles the result, even if its value is not a
    // string: {"token": null, "access_token": "x"} gives nothing.
    for (const char* key : {"token", "access_token", "sessionToken", "session_token", "authToken"}) {
        if (auto it = reply.find(key); it != reply.end())
            return it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    }
    // Reached only when none of the names above is present at the top level.
    if (auto session = reply.find("session"); session != reply.end() && session->is_object()) {
        if (auto it = session->find("token"); it != session->end())
            return it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    }
    return std::nullopt;
}

void handle_deep_link(App& app, const nlohmann::json& urls) {
    if (!urls.is_array()) return;
    for (const auto& url : urls)
        if (url.is_string()) handle_one(app, url.get<std::string>());
}

nlohmann::json deep_links_in(const std::vector<std::string>& args) {
    // Starts at 1 because args[0] is the program's own name.
    auto links = nlohmann::json::array();
    // rfind with position 0 tests the prefix only, without searching the rest of the argument.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].rfind("vorn:", 0) == 0) links.push_back(args[i]);
    return links;
}

void sign_in(App& app) {
    try {
        app.platform().opener().open_url(resolve_api_base_url() + "/signin?redirect=electron");
    } catch (const std::exception& e) {
        // A failure of the opener is passed on as a CommandError with the same text.
        throw CommandError(e.what());
    }
}

}  // namespace vorn::account
