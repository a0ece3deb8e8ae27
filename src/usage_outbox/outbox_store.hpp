#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::usage_outbox {

class UsageOutbox;

// The realtime model of every reservation.
inline constexpr const char* k_usage_model = "gpt-realtime-2.1-mini";

// One pending row as the sender reads it.
struct UsageOutboxEntry {
    std::string origin;
    std::string owner;
    std::string reservation;
    std::string model;
    std::uint64_t total = 0;
    std::uint32_t attempts = 0;
};

// Every operation locks the connection for its statements only, and throws
// CommandError / std::runtime_error with the texts callers show.

// Registers a reservation; an existing row is left as it is, but must belong
// to the same owner and model ("Usage reservation identity mismatch").
void reserve_usage(UsageOutbox& outbox, const std::string& origin, const std::string& owner,
                   const std::string& reservation);

// Raises the reservation's cumulative total (never lowers it) and wakes the sender.
void record_usage_total(UsageOutbox& outbox, const std::string& origin, const std::string& reservation,
                        std::uint64_t total);

bool has_pending_usage(UsageOutbox& outbox);
void purge_settled_usage(UsageOutbox& outbox, std::int64_t cutoff);
std::vector<UsageOutboxEntry> due_usage_entries(UsageOutbox& outbox, const std::string& origin,
                                                const std::string& owner, std::int64_t now);
void acknowledge_usage(UsageOutbox& outbox, const std::string& origin, const std::string& owner,
                       const std::string& reservation, std::uint64_t sent_total);
void defer_usage(UsageOutbox& outbox, const std::string& origin, const std::string& owner,
                 const std::string& reservation, std::int64_t next_attempt, bool blocked);

}  // namespace vorn::usage_outbox
