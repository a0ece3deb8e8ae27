/*
 * Runs the usage sender against a local HTTP test server and checks what it sends and what it
 * writes back to the outbox. A test adds rows, scripts the server's reply, runs one flush to its
 * end and then looks at the rows, the recorded requests and the last log lines. The outbox belongs
 * to the app, and its time comes from the fixture's clock, so retry times are exact. Two tests go
 * further: one starts the background sender and wakes it with a new total, and one exercises the
 * wake-up signal alone under a thread race.
 */
#include "usage_outbox/sender.hpp"

#include "account/auth_token_cache.hpp"
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/usage_outbox.hpp"
#include "usage_outbox/wake_signal.hpp"

#include <SQLiteCpp/Statement.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdlib>
#include <filesystem>

namespace vorn::usage_outbox {
namespace {

using test_services::Reply;
using namespace std::chrono_literals;

constexpr const char* k_usage_path = "/api/ai/openai/realtime-session/usage";

struct SenderFixture : ::testing::Test {
    test_services::TestServices server;
    std::filesystem::path dir;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 4};
    // Built from the platform, events and runtime declared above, so it must come after them.
    // Members are destroyed in reverse order, which is why app goes before runtime.
    App app{platform, events, runtime, AppPaths{}};
    // Not owned here: the app takes the outbox over in the constructor, and this pointer is valid
    // as long as the app lives.
    UsageOutbox* outbox = nullptr;
    std::int64_t clock = 2'000'000;
    // Keeps the latest 32 log lines. The _mt variant locks, as the sender logs from runtime
    // threads while the test reads.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);

    SenderFixture() {
        ::setenv("VORN_API_URL_DEV", server.base_url().c_str(), 1);
        char pattern[] = "/tmp/vorn-sender-XXXXXX";
        dir = ::mkdtemp(pattern);
        app.manage<account::AuthTokenCache>().replace(std::string(test_services::TestServices::k_default_token));
        outbox = &app.adopt(open_usage_outbox(dir));
        outbox->now = [this] { return clock; };
        // The logger is looked up by name and outlives the fixture, so the destructor has to take
        // this sink out again or each test would add one more.
        support::logger("vorn::usage_outbox")->sinks().push_back(log_lines);
    }
    ~SenderFixture() override {
        // The sender task may still run: stop it before the app it uses goes away.
        runtime.shutdown();
        // spdlog hands out its sink vector without a lock, so it is changed only after the runtime
        // has been shut down and no sender can be logging.
        auto& sinks = support::logger("vorn::usage_outbox")->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), log_lines), sinks.end());
        ::unsetenv("VORN_API_URL_DEV");
        std::filesystem::remove_all(dir);
    }

    void add_row(const std::string& reservation, std::uint64_t total) {
        reserve_usage(*outbox, server.base_url(), "user-1", reservation);
        record_usage_total(*outbox, server.base_url(), reservation, total);
        ++clock;  // keep the send order of the rows fixed
    }
    // Runs one flush on the runtime's threads and blocks until it ends. get() rethrows the
    // coroutine's exception, which is returned as text; an empty string means the flush ended
    // normally.
    std::string flush() {
        try {
            boost::asio::co_spawn(runtime.io(), flush_usage_outbox(app), boost::asio::use_future).get();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    struct Row {
        std::int64_t acknowledged, attempts, next_attempt, blocked;
    };
    Row row(const std::string& reservation) {
        return outbox->connection().with([&](SQLite::Database& db) {
            SQLite::Statement q(db, "SELECT acknowledged,attempts,next_attempt,blocked FROM listen_usage_outbox "
                                    "WHERE reservation=?1");
            q.bind(1, reservation);
            EXPECT_TRUE(q.executeStep());
            return Row{q.getColumn(0).getInt64(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                       q.getColumn(3).getInt64()};
        });
    }
    std::string last_log() {
        auto lines = log_lines->last_formatted(1);
        return lines.empty() ? "" : lines.back();
    }
};

// Two rows meet the same scripted reply, and the request count shows whether the flush reached the
// second. It goes on after an acknowledgement, a blocking status or 418. It stops after a missing
// reply, a 2xx without a usable ok, 401, 429, 500 or 503.
TEST_F(SenderFixture, EachReplyDecidesTheRowAndWhetherTheFlushGoesOn) {
    struct Case {
        const char* what;
        Reply reply;
        bool acknowledged;
        std::int64_t delay;  // next_attempt - now, when deferred
        bool blocked;
        bool go_on;
        std::string log;
    };
    auto with_status = [](int status) { return Reply::json(status, {{"code", "X"}}); };
    const Case cases[] = {
        {"200 ok", Reply::json(200, {{"ok", true}}), true, 0, false, true, "report_acknowledged"},
        {"200 without ok", Reply::json(200, {{"ok", false}}), false, 30, false, false,
         "report_pending status=None blocked=false retry_seconds=30"},
        {"2xx not JSON", Reply::text(202, "accepted"), false, 30, false, false, "status=None"},
        {"no reply", Reply{.drop = true}, false, 30, false, false, "status=None"},
        {"400", with_status(400), false, 30, true, true, "status=Some(400) blocked=true"},
        {"403", with_status(403), false, 30, true, true, "status=Some(403) blocked=true"},
        {"404", with_status(404), false, 30, true, true, "status=Some(404) blocked=true"},
        {"405", with_status(405), false, 30, true, true, "status=Some(405) blocked=true"},
        {"410", with_status(410), false, 30, true, true, "status=Some(410) blocked=true"},
        {"413", with_status(413), false, 30, true, true, "status=Some(413) blocked=true"},
        {"422", with_status(422), false, 30, true, true, "status=Some(422) blocked=true"},
        {"401", with_status(401), false, 30, false, false, "status=Some(401) blocked=false"},
        {"429", with_status(429), false, 30, false, false, "status=Some(429) blocked=false"},
        {"500", with_status(500), false, 30, false, false, "status=Some(500) blocked=false"},
        {"503 with retry-after", Reply{.status = 503, .headers = {{"Retry-After", "120"}}}, false, 120, false, false,
         "status=Some(503) blocked=false retry_seconds=120"},
        {"418", with_status(418), false, 30, false, true, "status=Some(418) blocked=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Deferred or blocked rows from the case before must go, or a later flush could pick them
        // up and upset the request count.
        outbox->connection().with([](SQLite::Database& db) { db.exec("DELETE FROM listen_usage_outbox"); });
        server.reset();
        add_row("first-" + std::string(c.what), 100);
        add_row("second-" + std::string(c.what), 200);
        server.script("POST", k_usage_path, c.reply);
        // A failed report is not a flush error: it is recorded on the row, and the flush still
        // ends normally, even when the server drops the connection.
        EXPECT_EQ(flush(), "");
        const auto first = row("first-" + std::string(c.what));
        EXPECT_EQ(first.acknowledged, c.acknowledged ? 100 : 0);
        // Counts deferrals, not sends, so an acknowledged row stays at 0.
        EXPECT_EQ(first.attempts, c.acknowledged ? 0 : 1);
        // The clock does not move during the flush, so the sum is exact. In the second case it
        // stands at 2'000'004 after four added rows, and the retry is due at 2'000'034.
        EXPECT_EQ(first.next_attempt, c.acknowledged ? 0 : clock + c.delay);
        EXPECT_EQ(first.blocked, c.blocked ? 1 : 0);
        EXPECT_EQ(server.requests_to(k_usage_path).size(), c.go_on ? 2u : 1u);
        // When the flush goes on, the last line is about the second row. It got the same reply, so
        // the same text is expected.
        EXPECT_NE(last_log().find(c.log), std::string::npos) << last_log();
    }
}

TEST_F(SenderFixture, ReportsCarryTheBodyKeysInOrderAndTheBearer) {
    add_row("r1", 4242);
    server.script("POST", k_usage_path, Reply::json(200, {{"ok", true}}));
    EXPECT_EQ(flush(), "");
    const auto sent = server.requests_to(k_usage_path);
    ASSERT_EQ(sent.size(), 1u);
    // Compared as raw text, because parsing the body first would hide a change in key order.
    EXPECT_EQ(sent[0].body, R"({"model":"gpt-realtime-2.1-mini","reservationId":"r1","totalTokens":4242})");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
    EXPECT_EQ(sent[0].header("x-app-client"), "VornApp/1.3.4 webkitgtk");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // The token is sent in the header above but must not turn up in a log line.
    for (const auto& line : log_lines->last_formatted()) EXPECT_EQ(line.find("test-token"), std::string::npos) << line;
}

TEST_F(SenderFixture, OnlyTheCurrentUserAndOriginAreSentAndOnlyWithAToken) {
    // Each of the two rows misses on one point only: this one has the right origin but another
    // owner, the next the right owner but another origin.
    reserve_usage(*outbox, server.base_url(), "someone-else", "theirs");
    record_usage_total(*outbox, server.base_url(), "theirs", 5);
    reserve_usage(*outbox, "https://elsewhere.example", "user-1", "elsewhere");
    record_usage_total(*outbox, "https://elsewhere.example", "elsewhere", 5);
    EXPECT_EQ(flush(), "");
    EXPECT_TRUE(server.requests_to(k_usage_path).empty());
    EXPECT_TRUE(has_pending_usage(*outbox));

    app.state<account::AuthTokenCache>().replace(std::nullopt);
    add_row("mine", 5);
    // The first flush may have asked the server for the session. The check below covers requests
    // to any path, so it has to start from none.
    server.clear_requests();
    EXPECT_EQ(flush(), "");
    EXPECT_TRUE(server.requests().empty());  // no token: not even the session check
}

TEST_F(SenderFixture, ASignOutBetweenReportsEndsTheFlush) {
    add_row("r1", 1);
    add_row("r2", 2);
    // The delay holds the first reply back for 300 ms, which leaves time to sign out while that
    // report is still in flight.
    server.script("POST", k_usage_path, Reply{.status = 200, .body = R"({"ok":true})", .delay = 300ms});
    auto pending = boost::asio::co_spawn(runtime.io(), flush_usage_outbox(app), boost::asio::use_future);
    // Without this wait the token could be gone before the first report, and the test would see no
    // request at all.
    ASSERT_TRUE(server.wait_for_requests(k_usage_path, 1, 5s));
    app.state<account::AuthTokenCache>().replace(std::nullopt);
    pending.get();
    EXPECT_EQ(server.requests_to(k_usage_path).size(), 1u);
    // The second row was neither sent nor deferred, so it stays due for a later flush.
    EXPECT_EQ(row("r2").attempts, 0);
}

TEST_F(SenderFixture, ASessionCheckFailureIsTheFlushError) {
    add_row("r1", 1);
    // The cached token no longer matches the server's, so the session check is answered with 401
    // and no row is read for sending.
    server.set_valid_token("another-token");
    EXPECT_EQ(flush(), "Token validation failed: 401 Unauthorized");
    // Here the check succeeds but names no user id. Without an owner the flush can't tell which
    // rows to send.
    server.script("GET", "/api/auth/get-session", Reply::json(200, {{"user", {{"name", "no id"}}}}));
    EXPECT_EQ(flush(), "Missing authenticated usage owner");
    EXPECT_EQ(row("r1").attempts, 0);
}

TEST_F(SenderFixture, ARecordedTotalWakesTheWaitingSender) {
    server.script("POST", k_usage_path, Reply::json(200, {{"ok", true}}));
    spawn_usage_outbox_sender(app);
    std::this_thread::sleep_for(200ms);  // the sender is waiting now
    add_row("r1", 7);
    ASSERT_TRUE(server.wait_for_requests(k_usage_path, 1, 10s));
    EXPECT_EQ(server.requests_to(k_usage_path)[0].body.find("\"totalTokens\":7") != std::string::npos, true);
}

// A wake-up given from another thread just as the wait begins must end that
// wait; one given while no one waits ends the next one at once.
TEST(WakeSignalRace, AGiveAsTheWaitBeginsIsNeverLost) {
    support::Runtime runtime{2, 1};
    WakeSignal signal;
    for (int round = 0; round < 300; ++round) {
        // co_spawn only queues the wait on the runtime's threads, so the give below may land
        // before, during or after its start. The many rounds are there to hit each of these.
        auto waited = boost::asio::co_spawn(runtime.io(), signal.wait(60s), boost::asio::use_future);
        signal.give();
        // 20 s is well below the wait's own 60 s, so a lost wake-up shows as a failure and can't
        // be hidden by the timeout.
        ASSERT_EQ(waited.wait_for(20s), std::future_status::ready) << "round " << round;
        // A give that came before the wait had begun is stored: take it.
        auto stored = boost::asio::co_spawn(runtime.io(), signal.wait(1ms), boost::asio::use_future);
        // This short wait ends either by taking a stored give or after 1 ms, so the next round
        // begins with nothing stored.
        ASSERT_EQ(stored.wait_for(20s), std::future_status::ready) << "round " << round;
    }
    // signal is declared after runtime and would be destroyed first, so the threads are stopped
    // while it still exists.
    runtime.shutdown();
}

}  // namespace
}  // namespace vorn::usage_outbox
