/*
 * Checks the outbox's SQLite table by driving the store functions directly, with no network. The
 * fixture opens a new database in a temporary directory and replaces the outbox's time source with
 * a number the tests set, so timestamps can be compared exactly. A row is reserved first, then
 * gets totals, and is then acknowledged or deferred; the tests read it back with plain SQL to see
 * what each step changed. The tests at the end need no database: they cover the rules that turn a
 * reply's status and Retry-After header into a delay or a block.
 */
#include "usage_outbox/outbox_store.hpp"

#include "core/command_error.hpp"
#include "usage_outbox/sender.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace vorn::usage_outbox {
namespace {

struct OutboxFixture : ::testing::Test {
    std::filesystem::path dir;
    std::unique_ptr<UsageOutbox> outbox;
    std::int64_t clock = 1'000'000;

    OutboxFixture() {
        char pattern[] = "/tmp/vorn-outbox-XXXXXX";
        dir = ::mkdtemp(pattern);
        outbox = open_usage_outbox(dir);
        // Reads the member on each call, so a test that changes clock moves the outbox's time at
        // once.
        outbox->now = [this] { return clock; };
    }
    ~OutboxFixture() override { std::filesystem::remove_all(dir); }

    struct Row {
        std::string owner;
        std::int64_t total, acknowledged, attempts, next_attempt, blocked, updated_at;
    };
    // Looks a row up by origin and reservation together, since the same reservation may exist
    // under two origins. An empty result means there is no such row, which is how the purge test
    // sees a deletion.
    std::optional<Row> row(const std::string& origin, const std::string& reservation) {
        return outbox->connection().with([&](SQLite::Database& db) -> std::optional<Row> {
            SQLite::Statement q(db,
                                "SELECT owner,total,acknowledged,attempts,next_attempt,blocked,updated_at "
                                "FROM listen_usage_outbox WHERE origin=?1 AND reservation=?2");
            q.bind(1, origin);
            q.bind(2, reservation);
            if (!q.executeStep()) return std::nullopt;
            // The fields are filled by position, so their order must match both the SELECT list
            // and the order in Row.
            return Row{q.getColumn(0).getString(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                       q.getColumn(3).getInt64(),  q.getColumn(4).getInt64(), q.getColumn(5).getInt64(),
                       q.getColumn(6).getInt64()};
        });
    }
    // Returns an empty string when nothing was thrown, so comparing with a message also fails if
    // the call unexpectedly succeeds.
    std::string error_of(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(OutboxFixture, ReservationsAreBoundToTheirOwner) {
    reserve_usage(*outbox, "https://a", "u1", "r1");
    clock += 10;
    reserve_usage(*outbox, "https://a", "u1", "r1");
    // The clock stood at 1'000'010 for the repeat, so a rewritten row would show that time.
    EXPECT_EQ(row("https://a", "r1")->updated_at, 1'000'000);  // the repeat changed nothing
    EXPECT_EQ(error_of([&] { reserve_usage(*outbox, "https://a", "u2", "r1"); }), "Usage reservation identity mismatch");
    EXPECT_EQ(row("https://a", "r1")->owner, "u1");
    reserve_usage(*outbox, "https://b", "u2", "r1");  // another origin is another row
    EXPECT_EQ(row("https://b", "r1")->owner, "u2");
}

TEST_F(OutboxFixture, TotalsOnlyRiseAndNeedTheirReservation) {
    reserve_usage(*outbox, "https://a", "u1", "r1");
    record_usage_total(*outbox, "https://a", "r1", 500);
    clock += 5;
    record_usage_total(*outbox, "https://a", "r1", 300);
    EXPECT_EQ(row("https://a", "r1")->total, 500);
    // The lower total of 300 is dropped, yet the call still moves updated_at from 1'000'000 to
    // 1'000'005. That time is what the purge goes by.
    EXPECT_EQ(row("https://a", "r1")->updated_at, 1'000'005);
    EXPECT_EQ(error_of([&] { record_usage_total(*outbox, "https://b", "r1", 1); }),
              "Usage reservation not registered locally");
    // 1 << 63 is one more than INT64_MAX, the largest integer an SQLite column holds. It is
    // refused rather than wrapped to a negative total, and the stored 500 stays.
    EXPECT_EQ(error_of([&] { record_usage_total(*outbox, "https://a", "r1", 1ull << 63); }), "Usage total overflow");
    EXPECT_EQ(row("https://a", "r1")->total, 500);
    record_usage_total(*outbox, "https://a", "r1", (1ull << 63) - 1);
    EXPECT_EQ(row("https://a", "r1")->total, INT64_MAX);
}

TEST_F(OutboxFixture, DueRowsArePendingUnblockedMineAndAtMostTen) {
    for (int i = 0; i < 12; ++i) {
        reserve_usage(*outbox, "https://a", "u1", "r" + std::to_string(i));
        record_usage_total(*outbox, "https://a", "r" + std::to_string(i), 10);
    }
    reserve_usage(*outbox, "https://a", "u2", "other-user");
    record_usage_total(*outbox, "https://a", "other-user", 10);
    // Twelve rows are due, but one call hands out ten at most.
    EXPECT_EQ(due_usage_entries(*outbox, "https://a", "u1", clock).size(), 10u);
    EXPECT_EQ(due_usage_entries(*outbox, "https://a", "u2", clock).size(), 1u);
    EXPECT_TRUE(due_usage_entries(*outbox, "https://b", "u1", clock).empty());

    defer_usage(*outbox, "https://a", "u2", "other-user", clock + 60, false);
    EXPECT_TRUE(due_usage_entries(*outbox, "https://a", "u2", clock).empty());
    EXPECT_TRUE(has_pending_usage(*outbox));  // a future attempt still counts as pending
    // The next attempt is set to the present, so at clock + 100 the time no longer holds the row
    // back. Only the blocked flag can keep it out of the result.
    defer_usage(*outbox, "https://a", "u2", "other-user", clock, true);
    EXPECT_TRUE(due_usage_entries(*outbox, "https://a", "u2", clock + 100).empty());
    // Both deferrals count as attempts, the blocking one included.
    EXPECT_EQ(row("https://a", "other-user")->attempts, 2);

    // Covers all twelve rows, including the two that the limit of ten left out above.
    for (int i = 0; i < 12; ++i) acknowledge_usage(*outbox, "https://a", "u1", "r" + std::to_string(i), 10);
    EXPECT_FALSE(has_pending_usage(*outbox));  // only the blocked row is left unsent
}

TEST_F(OutboxFixture, AcknowledgingAnOlderTotalLeavesTheRowPending) {
    reserve_usage(*outbox, "https://a", "u1", "r1");
    record_usage_total(*outbox, "https://a", "r1", 100);
    record_usage_total(*outbox, "https://a", "r1", 150);  // grew while the report for 100 was in flight
    // The acknowledgement carries the total that was reported, not the one now stored. With 100 of
    // 150 acknowledged, the remaining 50 keep the row pending.
    acknowledge_usage(*outbox, "https://a", "u1", "r1", 100);
    EXPECT_EQ(row("https://a", "r1")->acknowledged, 100);
    EXPECT_TRUE(has_pending_usage(*outbox));
    // A late acknowledgement for a smaller total must not pull the value back from 100, or usage
    // already accepted would look unsent again.
    acknowledge_usage(*outbox, "https://a", "u1", "r1", 50);
    EXPECT_EQ(row("https://a", "r1")->acknowledged, 100);
}

TEST_F(OutboxFixture, SettledRowsArePurgedAfterThirtyDays) {
    for (const char* r : {"old", "edge", "blocked"}) {
        reserve_usage(*outbox, "https://a", "u1", r);
        record_usage_total(*outbox, "https://a", r, 1);
    }
    acknowledge_usage(*outbox, "https://a", "u1", "old", 1);
    acknowledge_usage(*outbox, "https://a", "u1", "edge", 1);
    defer_usage(*outbox, "https://a", "u1", "blocked", 0, true);
    // "old" last changed 2,592,001 s ago; "edge" exactly 2,592,000 s ago.
    outbox->connection().with([](SQLite::Database& db) {
        // Set by SQL because the store functions stamp rows with the current clock. "blocked" gets
        // the same age as "old", so the two differ only in whether their total was acknowledged.
        db.exec("UPDATE listen_usage_outbox SET updated_at = 1000000 - 2592001 WHERE reservation IN ('old','blocked')");
        db.exec("UPDATE listen_usage_outbox SET updated_at = 1000000 - 2592000 WHERE reservation = 'edge'");
    });
    // The cutoff is 1'000'000 - 2'592'000 = -1'592'000. "old" at -1'592'001 lies before it and
    // goes; "edge" is equal to it and stays.
    purge_settled_usage(*outbox, clock - 2'592'000);
    EXPECT_FALSE(row("https://a", "old"));
    EXPECT_TRUE(row("https://a", "edge"));
    EXPECT_TRUE(row("https://a", "blocked"));
}

TEST_F(OutboxFixture, ADamagedRowFailsTheWholeRead) {
    reserve_usage(*outbox, "https://a", "u1", "r1");
    record_usage_total(*outbox, "https://a", "r1", 5);
    // 4294967296 is 2^32, one more than an unsigned 32-bit counter can hold. Cut down to 32 bits
    // it would read as 0 attempts, so the read has to throw instead.
    outbox->connection().with([](SQLite::Database& db) { db.exec("UPDATE listen_usage_outbox SET attempts = 4294967296"); });
    EXPECT_THROW(due_usage_entries(*outbox, "https://a", "u1", clock), std::runtime_error);
}

TEST(RetryAfter, CountsOnlyPlainDecimalSeconds) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::int64_t> seconds;
    };
    // Accepted values are held between 30 and 3600 seconds: 5 becomes 30 and 86400 becomes 3600.
    // One leading plus is allowed; spaces, a minus sign, exponents and dates give no value. The
    // last two numbers are the largest unsigned 64-bit value, which parses and is capped, and the
    // next one, which overflows and gives none.
    const Case cases[] = {
        {"120", 120},       {"+120", 120},    {"+45", 45},           {"10", 30},          {"5", 30},
        {"86400", 3600},    {"1e3", {}},      {" 120", {}},          {"120 ", {}},        {"-5", {}},
        {"", {}},           {"+", {}},        {"Wed, 21 Oct 2026 07:28:00 GMT", {}}, {std::nullopt, {}},
        {"18446744073709551615", 3600},       {"18446744073709551616", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.header), c.seconds) << c.header.value_or("<none>");
}

TEST(DeferralDelay, BacksOffThenCaps) {
    // The delay starts at 30 and doubles per attempt up to the fourth: 30 * 2^4 = 480, which then
    // stays.
    const std::int64_t expected[] = {30, 60, 120, 240, 480, 480, 480};
    for (std::uint32_t attempts = 0; attempts < 7; ++attempts)
        EXPECT_EQ(deferral_delay(std::nullopt, std::nullopt, attempts), expected[attempts]) << attempts;
    // A usable header replaces the backoff, which would be 480 after 9 attempts. One that can't be
    // parsed falls back to it: 30 * 2 = 60 after one attempt.
    EXPECT_EQ(deferral_delay(503, std::string("120"), 9), 120);
    EXPECT_EQ(deferral_delay(503, std::string("a date"), 1), 60);
    // Without a reply there is no header to honour.
    EXPECT_EQ(deferral_delay(std::nullopt, std::string("120"), 0), 30);
}

TEST(BlockedStatus, IsTheMaskOverFourHundredToFourTwentyTwo) {
    std::vector<long> blocked;
    // Scans well past both ends of the range, so the comparison also proves that 401, 418, 429 and
    // the 5xx codes do not block.
    for (long s = 390; s < 600; ++s)
        if (is_blocked_status(s)) blocked.push_back(s);
    EXPECT_EQ(blocked, (std::vector<long>{400, 403, 404, 405, 410, 413, 422}));
}

}  // namespace
}  // namespace vorn::usage_outbox
