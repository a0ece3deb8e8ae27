/*
 * Obtains short-lived credentials for realtime sessions from the backend and prepares the practice
 * voice session on top of them. mint_realtime_session builds the request, runs the blocking
 * exchange on a dedicated thread and then sorts the outcome: no response head, an error status, a
 * body cut short, unreadable JSON or a missing secret each end in a CommandError.
 * start_practice_voice checks its input and the user first, mints second and records the usage
 * reservation before it replies. Log lines carry outcomes, sizes and timings, not the secret or
 * the instructions.
 */
#include "realtime/connection/credential_mint.hpp"

#include "account/backend.hpp"
#include "account/session_user.hpp"
#include "core/app.hpp"
#include "realtime/context/listen_context.hpp"
#include "support/unicode_text.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"
#include "support/strict_json.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace vorn::realtime {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

auto log() { return support::logger("vorn::realtime"); }

// The codes that may reach the caller as error text. One outside this list is logged as UNKNOWN,
// and the caller gets the HTTP status text instead.
constexpr std::array<std::string_view, 10> k_recognised_codes = {
    "FORBIDDEN",
    "UNAUTHORIZED",
    "VALIDATION_ERROR",
    "PAYLOAD_TOO_LARGE",
    "RATE_LIMIT_EXCEEDED",
    "INTERNAL_SERVER_ERROR",
    "OPENAI_QUOTA_EXCEEDED",
    "OPENAI_ACCESS_FORBIDDEN",
    "OPENAI_API_KEY_UNAUTHORIZED",
    "OPENAI_REALTIME_SESSION_ERROR",
};

// The order matters: the nested value comes before its parent. With {"client_secret": {"value":
// "abc"}} the third entry yields "abc"; were the fourth tried first, it would find an object and
// the search would end without a secret. With {"client_secret": "abc"} the third step into a
// string finds nothing and the fourth entry yields "abc".
constexpr std::array<std::string_view, 4> k_secret_pointers = {
    "/session/client_secret/value",
    "/session/client_secret",
    "/client_secret/value",
    "/client_secret",
};

// Counted in bytes, not characters, so accented text reaches it sooner. Exactly 24000 bytes pass
// and 24001 are refused.
constexpr std::size_t k_max_practice_instruction_bytes = 24000;

// Uses the steady clock, so a change of the system time cannot distort the result.
long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Walks object members only: a step into anything else does not exist.
const Json* find_pointer(const Json& root, std::string_view pointer) {
    // The result points into root and lives only as long as it does. An empty pointer gives root
    // itself.
    const Json* at = &root;
    while (!pointer.empty()) {
        // Drops the leading slash without looking at it, so a pointer has to begin with one. For
        // "/session/client_secret" the first round takes the key "session" and leaves
        // "/client_secret".
        pointer.remove_prefix(1);
        const std::size_t slash = pointer.find('/');
        const std::string key(pointer.substr(0, slash));
        pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// The match is exact and case-sensitive; a missing, empty or unlisted header gives no code.
std::optional<std::string> recognised_code(const std::optional<std::string>& header) {
    if (!header || header->empty()) return std::nullopt;
    const bool printable = std::all_of(header->begin(), header->end(), [](unsigned char c) {
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
    if (!printable) return std::nullopt;
    if (std::find(k_recognised_codes.begin(), k_recognised_codes.end(), *header) == k_recognised_codes.end())
        return std::nullopt;
    return header;
}

const char* yes_no(bool value) { return value ? "true" : "false"; }

// What the exchange gave: either no head at all (`failure` set), or a head,
// and then a body or the failure that cut it short.
struct Exchange {
    bool head_seen = false;
    support::http::Response response;
    std::optional<std::string> failure;
};

// Runs on the dedicated thread and turns exceptions into data, so the caller can combine them with
// what had already arrived. After a failure in mid-body, the status, the headers and the part
// received so far are kept.
Exchange perform_mint(const support::http::Request& request, const support::http::CancelToken* cancel) {
    Exchange exchange;
    try {
        support::http::perform_streamed(
            request,
            [&](long status, const support::http::Headers& headers) {
                // Separates a request that got no answer from one that broke off later; the two
                // are reported differently.
                exchange.head_seen = true;
                exchange.response.status = status;
                exchange.response.headers = headers;
            },
            [&](std::string_view chunk) { exchange.response.body.append(chunk); }, cancel);
    } catch (const std::exception& e) {
        exchange.failure = e.what();
    }
    return exchange;
}

// Relies on the wording of the HTTP client's messages. The result only fills a log field, so a
// changed wording would not alter the error thrown.
bool connect_failure(const std::string& text) {
    return text.find("Couldn't connect") != std::string::npos || text.find("resolve") != std::string::npos;
}

bool timed_out(const std::string& text) { return text.find("timed out") != std::string::npos; }

}  // namespace

Json build_mint_body(const std::optional<std::string>& instructions, const std::optional<std::string>& purpose) {
    Json body = {
        {"model", k_realtime_model},
        {"voice", "alloy"},
        {"input_audio_format", "pcm16"},
        {"output_audio_format", "pcm16"},
    };
    // Empty text is treated like absent text: the key is left out rather than sent empty.
    if (instructions && !instructions->empty()) body["instructions"] = *instructions;
    if (purpose && !purpose->empty()) body["purpose"] = *purpose;
    return body;
}

// A place that is missing passes the search on, but one that exists ends it. With an empty string
// at /session/client_secret/value and "abc" at /client_secret, the result is no secret.
std::optional<std::string> find_client_secret(const Json& reply) {
    for (const auto pointer : k_secret_pointers) {
        const Json* value = find_pointer(reply, pointer);
        if (!value) continue;
        if (value->is_string() && !value->get_ref<const std::string&>().empty()) return value->get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

// The strings are taken by value because a coroutine outlives the caller's temporaries once it
// suspends. A credential is returned only after a 2xx status, a complete body, valid JSON and a
// non-empty secret.
boost::asio::awaitable<RealtimeCredential> mint_realtime_session(
    support::Runtime& runtime, std::string token, std::optional<std::string> instructions,
    std::optional<std::string> purpose, std::shared_ptr<support::http::CancelToken> cancel) {
    support::http::Request request;
    request.method = "POST";
    request.url = account::resolve_api_base_url() + "/api/ai/openai/realtime-session";
    request.headers = account::backend_headers(&token);
    request.body = write_json(build_mint_body(instructions, purpose));

    const auto started = Clock::now();
    // Logs only lengths, and does so here because the request is moved away a few lines below.
    log()->info("[realtime][start] stage=mint outcome=started instructions_utf16={} request_bytes={}",
                instructions ? support::utf16_length(*instructions) : 0, request.body->size());

    // On a thread of its own, cancelled when the app quits: see Runtime::run_dedicated.
    if (!cancel) cancel = std::make_shared<support::http::CancelToken>();
    // The handler holds its own share of the token, so a shutdown cannot reach a destroyed one.
    const auto stop = runtime.on_shutdown([cancel] { cancel->cancel(); });
    // The work owns the request and shares the token, so the thread does not depend on this
    // coroutine's locals.
    auto work = [request = std::move(request), cancel] { return perform_mint(request, cancel.get()); };
    Exchange exchange = co_await runtime.run_dedicated(std::move(work));

    if (!exchange.head_seen) {
        const std::string text = exchange.failure.value_or("request failed");
        log()->warn("[realtime][start] stage=mint outcome=transport_failed timeout={} connect={} elapsed_ms={}",
                    yes_no(timed_out(text)), yes_no(connect_failure(text)), elapsed_ms(started));
        throw CommandError(text);
    }
    const auto& response = exchange.response;
    // Tested before the body failure: a 429 whose body broke off is still reported as a rejection,
    // by its code or status, and not as a read error.
    if (response.status < 200 || response.status > 299) {
        const auto code = recognised_code(response.header("x-error-code"));
        log()->warn("[realtime][start] stage=mint outcome=rejected status={} code={} elapsed_ms={}", response.status,
                    code.value_or("UNKNOWN"), elapsed_ms(started));
        if (code) throw CommandError(*code);
        throw CommandError("Realtime session request failed: " + support::http::status_text(response.status));
    }
    // Reached only with a 2xx status, so the head was fine and the body was cut short.
    if (exchange.failure) {
        log()->warn("[realtime][start] stage=mint outcome=body_read_failed status={} timeout={} elapsed_ms={}",
                    response.status, yes_no(timed_out(*exchange.failure)), elapsed_ms(started));
        throw CommandError(*exchange.failure);
    }
    // Bad JSON comes back as a discarded value instead of an exception, which allows the outcome
    // to be logged first.
    const Json reply = support::parse_json_or_discarded(response.body);
    if (reply.is_discarded()) {
        log()->warn("[realtime][start] stage=mint outcome=invalid_json status={} elapsed_ms={}", response.status,
                    elapsed_ms(started));
        throw CommandError("Invalid realtime session payload: invalid JSON");
    }
    auto secret = find_client_secret(reply);
    if (!secret) {
        log()->warn("[realtime][start] stage=mint outcome=missing_secret elapsed_ms={}", elapsed_ms(started));
        throw CommandError("Invalid realtime session payload: missing client secret");
    }
    // The secret is mandatory and the reservation is not: if reservationId is absent or not a
    // string, the credential is still returned without it.
    RealtimeCredential credential{std::move(*secret), std::nullopt};
    if (reply.is_object()) {
        if (auto it = reply.find("reservationId"); it != reply.end() && it->is_string())
            credential.reservation_id = it->get<std::string>();
    }
    log()->info("[realtime][start] stage=mint outcome=ready elapsed_ms={}", elapsed_ms(started));
    co_return credential;
}

boost::asio::awaitable<nlohmann::ordered_json> start_practice_voice(App& app, std::string token,
                                                                    std::string instructions) {
    // Trimming serves only the test for blank text. The size limit applies to the untrimmed
    // instructions, which are also what gets sent.
    if (support::trim_white_space(instructions).empty() || instructions.size() > k_max_practice_instruction_bytes)
        throw CommandError("practice_invalid_instructions");

    // The user is looked up before the mint, so no credential is requested without an owner for
    // its usage. The id has to be a non-empty string; a numeric 42 is refused.
    const Json user = co_await account::fetch_session_user(app.runtime(), token);
    const Json* id = user.is_object() ? find_pointer(user, "/id") : nullptr;
    if (!id || !id->is_string() || id->get_ref<const std::string&>().empty())
        throw CommandError("Missing authenticated usage owner");
    const std::string owner = id->get<std::string>();

    std::optional<std::string> purpose = "practice";
    std::optional<std::string> practice_instructions = instructions;
    RealtimeCredential credential =
        co_await mint_realtime_session(app.runtime(), token, std::move(practice_instructions), std::move(purpose));

    // Done before the secret is handed out: if this throws, the caller gets an error and no usable
    // session.
    if (credential.reservation_id)
        usage_outbox::reserve_usage(app.state<usage_outbox::UsageOutbox>(), account::resolve_api_base_url(), owner,
                                    *credential.reservation_id);

    // The ordered type keeps the keys as inserted. A missing reservation is written as null, so
    // reservationId is present in either case.
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["clientSecret"] = credential.client_secret;
    reply["reservationId"] =
        credential.reservation_id ? nlohmann::ordered_json(*credential.reservation_id) : nlohmann::ordered_json(nullptr);
    reply["model"] = k_realtime_model;
    co_return reply;
}

}  // namespace vorn::realtime
