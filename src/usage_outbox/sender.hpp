#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::usage_outbox {

// Starts the one long-lived task that reports pending usage totals; it runs
// until the process ends.
void spawn_usage_outbox_sender(App& app);

// One pass over the due rows of the current origin and user. Throws with the
// text the sender logs as "flush_deferred".
boost::asio::awaitable<void> flush_usage_outbox(App& app);

// The backend's refusals for good: 400, 403, 404, 405, 410, 413 and 422.
bool is_blocked_status(long status);

// "retry-after" when it is an unsigned decimal (optional "+"), raised to 30.
std::optional<std::int64_t> parse_retry_after(const std::optional<std::string>& value);

// Seconds until the next attempt of a row that failed with `attempts` earlier failures.
std::int64_t deferral_delay(std::optional<long> status, const std::optional<std::string>& retry_after,
                            std::uint32_t attempts);

}  // namespace vorn::usage_outbox
