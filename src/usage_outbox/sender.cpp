/*
 * Reports pending usage totals to the backend from one background coroutine. run_sender waits for
 * the outbox's wake signal with a 30-second limit and calls flush_usage_outbox when rows are
 * pending. A flush ties itself to one token and its user, sends the due rows one after another,
 * and lets classify decide whether each is acknowledged, deferred or blocked and whether the next
 * one is tried. The retry state lives in the database rows, so it outlasts the process.
 */
#include "usage_outbox/sender.hpp"

#include "account/auth_token_cache.hpp"
#include "account/backend.hpp"
#include "account/session_user.hpp"
#include "core/app.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"
#include "support/strict_json.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace vorn::usage_outbox {
namespace {

using namespace std::chrono_literals;

auto log() { return support::logger("vorn::usage_outbox"); }

constexpr auto k_wait = 30s;
constexpr auto k_pause_after_failure = 30s;
constexpr auto k_report_timeout = 10s;
// 30 days of 86400 seconds, measured from a row's updated_at.
constexpr std::int64_t k_settled_kept_seconds = 2'592'000;
constexpr std::int64_t k_min_delay = 30;
constexpr std::int64_t k_max_delay = 3600;
constexpr std::uint32_t k_backoff_steps = 4;

// What one report's reply does to its row and to the rest of the flush.
struct Outcome {
    bool acknowledged = false;
    bool blocked = false;
    bool go_on = false;  // send the next row of this flush
};

// No reply, 401, 429 and 5xx would likely meet the next row as well, so they end the flush. A
// refusal that concerns this row alone lets the flush go on. A 2xx status is not enough: without a
// JSON body holding "ok": true the row stays pending and the flush stops.
Outcome classify(const std::optional<support::http::Response>& reply) {
    if (!reply) return {false, false, false};
    const long status = reply->status;
    if (status >= 200 && status <= 299) {
        auto body = support::parse_json_or_discarded(reply->body);
        const bool ok = body.is_object() && body.contains("ok") && body["ok"] == true;
        return {ok, false, ok};
    }
    if (is_blocked_status(status)) return {false, true, true};
    if (status == 401 || status == 429 || (status >= 500 && status <= 599)) return {false, false, false};
    return {false, false, true};
}

boost::asio::awaitable<void> sleep_for(std::chrono::seconds d) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

// `row` is a reference and must outlive the awaited call; the caller's vector ensures that.
// Transfer errors become an empty reply, so the row gets deferred; other exceptions end the flush.
boost::asio::awaitable<std::optional<support::http::Response>> send_report(App& app, const UsageOutboxEntry& row,
                                                                           std::string token) {
    nlohmann::ordered_json body;
    body["model"] = row.model;
    body["reservationId"] = row.reservation;
    body["totalTokens"] = row.total;
    support::http::Request request;
    request.method = "POST";
    request.url = row.origin + "/api/ai/openai/realtime-session/usage";
    request.headers = account::backend_headers(&token);
    request.timeout = k_report_timeout;
    request.body = support::json_text(body);
    try {
        co_return co_await support::http::send(app.runtime(), std::move(request));
    } catch (const support::http::HttpError&) {
        co_return std::nullopt;
    }
}

std::string owner_of(const nlohmann::json& user) {
    if (!user.is_object() || !user.contains("id") || !user["id"].is_string())
        throw CommandError("Missing authenticated usage owner");
    return user["id"].get<std::string>();
}

boost::asio::awaitable<void> run_sender(App& app) {
    auto& outbox = app.state<UsageOutbox>();
    for (;;) {
        co_await outbox.wake_signal().wait(std::chrono::duration_cast<std::chrono::milliseconds>(k_wait));
        bool pending = false;
        try {
            pending = has_pending_usage(outbox);
        } catch (const std::exception&) {
        }
        if (!pending) continue;
        // co_await is not allowed inside a catch handler, so the error text is carried out and the
        // pause happens here. Replies that classify turns down do not throw and so bring no pause.
        std::string failure;
        try {
            co_await flush_usage_outbox(app);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            log()->warn("[usage-outbox] flush_deferred: {}", failure);
            co_await sleep_for(k_pause_after_failure);
        }
    }
}

}  // namespace

bool is_blocked_status(long status) {
    // Bit n of the mask stands for status 400 + n: bits 0, 3, 4, 5, 10, 13 and 22 are set. The
    // range test comes first because it keeps the shift between 0 and 22.
    return status >= 400 && status <= 422 && ((0x402439u >> (status - 400)) & 1u) != 0;
}

std::optional<std::int64_t> parse_retry_after(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view v = *value;
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    // The whole text must be digits, so an HTTP date or "-5" gives none, as does a number beyond
    // 64 bits. Accepted values are held between 30 and 3600: "5" becomes 30 and "7200" becomes
    // 3600.
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    const auto capped = std::min<std::uint64_t>(seconds, static_cast<std::uint64_t>(k_max_delay));
    return std::max<std::int64_t>(static_cast<std::int64_t>(capped), k_min_delay);
}

std::int64_t deferral_delay(std::optional<long> status, const std::optional<std::string>& retry_after,
                            std::uint32_t attempts) {
    std::int64_t delay = 0;
    std::optional<std::int64_t> hinted;
    if (status) hinted = parse_retry_after(retry_after);
    // Without a usable hint the delay doubles with each earlier failure and stops growing after
    // four: 30, 60, 120, 240, then 480 seconds.
    delay = hinted ? *hinted : k_min_delay << std::min(attempts, k_backoff_steps);
    return std::min(delay, k_max_delay);
}

boost::asio::awaitable<void> flush_usage_outbox(App& app) {
    auto& outbox = app.state<UsageOutbox>();
    auto& tokens = app.state<account::AuthTokenCache>();
    const auto flush_token = tokens.read();
    // Signed out: the rows stay as they are, and no failure is logged.
    if (!flush_token) co_return;

    const auto user = co_await account::fetch_session_user(app.runtime(), *flush_token);
    const std::string owner = owner_of(user);
    const std::string origin = account::resolve_api_base_url();
    const auto now = outbox.now();
    purge_settled_usage(outbox, now - k_settled_kept_seconds);
    const auto rows = due_usage_entries(outbox, origin, owner, now);

    for (const auto& row : rows) {
        // A sign-out or another user's sign-in ends the flush: reports go out
        // only for the user whose token started it.
        if (tokens.read() != flush_token) co_return;
        const auto reply = co_await send_report(app, row, *flush_token);
        const Outcome outcome = classify(reply);
        if (outcome.acknowledged) {
            // Acknowledges the total read before sending, so usage recorded during the request
            // remains pending.
            acknowledge_usage(outbox, row.origin, row.owner, row.reservation, row.total);
            log()->info("[usage-outbox] report_acknowledged");
            continue;
        }
        // A 2xx reply without "ok" counts as no status here: its retry-after header is ignored and
        // the delay comes from the attempts alone.
        const bool replied_with_error = reply && (reply->status < 200 || reply->status > 299);
        const std::optional<long> status = replied_with_error ? std::optional<long>(reply->status) : std::nullopt;
        const auto delay =
            deferral_delay(status, replied_with_error ? reply->header("retry-after") : std::nullopt, row.attempts);
        // The clock is read again because earlier reports may have taken up to 10 seconds each
        // since `now` was taken.
        defer_usage(outbox, row.origin, row.owner, row.reservation, outbox.now() + delay, outcome.blocked);
        log()->warn("[usage-outbox] report_pending status={} blocked={} retry_seconds={}",
                    status ? "Some(" + std::to_string(*status) + ")" : std::string("None"),
                    outcome.blocked ? "true" : "false", delay);
        if (!outcome.go_on) co_return;
    }
}

void spawn_usage_outbox_sender(App& app) {
    // run_sender has no normal end, so this handler matters when an exception escapes its loop,
    // for instance from a wait. It is logged and the sender is not started again.
    app.runtime().spawn(run_sender(app), [](std::exception_ptr e) {
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            log()->error("[usage-outbox] sender stopped: {}", ex.what());
        } catch (...) {
        }
    });
}

}  // namespace vorn::usage_outbox
