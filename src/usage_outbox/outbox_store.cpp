/*
 * Holds the SQL behind the usage outbox, which keeps one row per origin and reservation.
 * reserve_usage creates the row and record_usage_total raises its total and wakes the sender,
 * which reads the due rows and settles each with acknowledge_usage or defer_usage. A row is
 * pending while its total is above its acknowledged count and it is not blocked. Totals are
 * cumulative, and both columns are written through MAX, so late or repeated calls cannot lower
 * them.
 */
#include "usage_outbox/outbox_store.hpp"

#include "core/command_error.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <SQLiteCpp/Statement.h>

#include <limits>
#include <stdexcept>

namespace vorn::usage_outbox {
namespace {

// Rows are read strictly: a negative total or an attempts count beyond 32 bits
// is a damaged row, and the whole read fails rather than send a wrong report.
std::uint64_t read_total(const SQLite::Column& c) {
    const auto v = c.getInt64();
    if (v < 0) throw std::runtime_error("error converting column total: out of range integral type conversion attempted");
    return static_cast<std::uint64_t>(v);
}

std::uint32_t read_attempts(const SQLite::Column& c) {
    const auto v = c.getInt64();
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("error converting column attempts: out of range integral type conversion attempted");
    return static_cast<std::uint32_t>(v);
}

}  // namespace

void reserve_usage(UsageOutbox& outbox, const std::string& origin, const std::string& owner,
                   const std::string& reservation) {
    const auto now = outbox.now();
    // The insert does nothing when the key (origin, reservation) already exists, so the second
    // statement reads back whose row it is. Repeating a call with the same owner and model
    // succeeds; a different owner or model yields 0 and the mismatch error. Both run under one
    // hold of the lock.
    const bool same_identity = outbox.connection().with([&](SQLite::Database& db) {
        SQLite::Statement insert(db,
                                 "INSERT OR IGNORE INTO listen_usage_outbox (origin, owner, reservation, model, "
                                 "updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        insert.bind(1, origin);
        insert.bind(2, owner);
        insert.bind(3, reservation);
        insert.bind(4, k_usage_model);
        insert.bind(5, static_cast<int64_t>(now));
        insert.exec();
        SQLite::Statement check(db,
                                "SELECT owner = ?3 AND model = ?4 FROM listen_usage_outbox "
                                "WHERE origin = ?1 AND reservation = ?2");
        check.bind(1, origin);
        check.bind(2, reservation);
        check.bind(3, owner);
        check.bind(4, k_usage_model);
        return check.executeStep() && check.getColumn(0).getInt() == 1;
    });
    if (!same_identity) throw CommandError("Usage reservation identity mismatch");
}

void record_usage_total(UsageOutbox& outbox, const std::string& origin, const std::string& reservation,
                        std::uint64_t total) {
    // SQLite integers are signed 64-bit: a larger total would turn negative in the cast below, and
    // MAX would then silently drop it.
    if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw CommandError("Usage total overflow");
    const auto now = outbox.now();
    const int changed = outbox.connection().with([&](SQLite::Database& db) {
        // SQLite counts a matched row as changed even when MAX keeps the old total, so 0 means
        // that the reservation has no row. next_attempt is left alone: a deferred row still waits
        // out its delay after a new total.
        SQLite::Statement update(db,
                                 "UPDATE listen_usage_outbox SET total = MAX(total, ?3), updated_at = ?4 "
                                 "WHERE origin = ?1 AND reservation = ?2");
        update.bind(1, origin);
        update.bind(2, reservation);
        update.bind(3, static_cast<int64_t>(total));
        update.bind(4, static_cast<int64_t>(now));
        return update.exec();
    });
    if (changed != 1) throw CommandError("Usage reservation not registered locally");
    outbox.wake_signal().give();
}

// Ignores next_attempt and the owner, so it can be true while due_usage_entries finds nothing to
// send.
bool has_pending_usage(UsageOutbox& outbox) {
    return outbox.connection().with([](SQLite::Database& db) {
        SQLite::Statement q(db,
                            "SELECT EXISTS(SELECT 1 FROM listen_usage_outbox WHERE total>acknowledged AND blocked=0)");
        return q.executeStep() && q.getColumn(0).getInt() != 0;
    });
}

void purge_settled_usage(UsageOutbox& outbox, std::int64_t cutoff) {
    outbox.connection().with([&](SQLite::Database& db) {
        // A row with an unacknowledged total is kept however old it is. A reservation that never
        // recorded a total has 0 <= 0 and goes too once updated_at is before the cutoff; recording
        // on it afterwards fails as not registered.
        SQLite::Statement q(db, "DELETE FROM listen_usage_outbox WHERE total<=acknowledged AND updated_at<?1");
        q.bind(1, static_cast<int64_t>(cutoff));
        q.exec();
    });
}

std::vector<UsageOutboxEntry> due_usage_entries(UsageOutbox& outbox, const std::string& origin,
                                                const std::string& owner, std::int64_t now) {
    return outbox.connection().with([&](SQLite::Database& db) {
        // New and just acknowledged rows have next_attempt 0 and come first. At most 10 are
        // returned, the rest wait for a later call. The rows are copied out, so the lock is not
        // held while reports are sent.
        SQLite::Statement q(db,
                            "SELECT origin, owner, reservation, model, total, attempts FROM listen_usage_outbox "
                            "WHERE origin=?1 AND owner=?2 AND total>acknowledged AND blocked=0 AND next_attempt<=?3 "
                            "ORDER BY next_attempt,updated_at LIMIT 10");
        q.bind(1, origin);
        q.bind(2, owner);
        q.bind(3, static_cast<int64_t>(now));
        std::vector<UsageOutboxEntry> rows;
        while (q.executeStep()) {
            rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                            q.getColumn(3).getString(), read_total(q.getColumn(4)), read_attempts(q.getColumn(5))});
        }
        return rows;
    });
}

// `sent_total` must be the total that was reported, not the row's current one. If 500 was sent
// while the total rose to 700, acknowledged becomes 500 and the row stays pending for the rest.
void acknowledge_usage(UsageOutbox& outbox, const std::string& origin, const std::string& owner,
                       const std::string& reservation, std::uint64_t sent_total) {
    outbox.connection().with([&](SQLite::Database& db) {
        SQLite::Statement q(db,
                            "UPDATE listen_usage_outbox SET acknowledged = MAX(acknowledged, ?4), attempts = 0, "
                            "next_attempt = 0 WHERE origin = ?1 AND owner = ?2 AND reservation = ?3");
        q.bind(1, origin);
        q.bind(2, owner);
        q.bind(3, reservation);
        q.bind(4, static_cast<int64_t>(sent_total));
        q.exec();
    });
}

void defer_usage(UsageOutbox& outbox, const std::string& origin, const std::string& owner,
                 const std::string& reservation, std::int64_t next_attempt, bool blocked) {
    outbox.connection().with([&](SQLite::Database& db) {
        // A blocked row drops out of both has_pending_usage and due_usage_entries, whatever its
        // next_attempt. updated_at is untouched, since it marks the last recorded total and not
        // the last try.
        SQLite::Statement q(db,
                            "UPDATE listen_usage_outbox SET attempts = attempts + 1, next_attempt = ?4, blocked = ?5 "
                            "WHERE origin = ?1 AND owner = ?2 AND reservation = ?3");
        q.bind(1, origin);
        q.bind(2, owner);
        q.bind(3, reservation);
        q.bind(4, static_cast<int64_t>(next_attempt));
        q.bind(5, blocked ? 1 : 0);
        q.exec();
    });
}

}  // namespace vorn::usage_outbox
