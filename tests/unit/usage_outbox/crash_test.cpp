// Usage survives a kill -9 at any moment: every reservation and total the
// outbox confirmed is on disk afterwards, totals never go down, and the
// sender then reports each reservation once with no more than its total.
#include "account/auth_token_cache.hpp"
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "usage_outbox/outbox_store.hpp"
#include "usage_outbox/sender.hpp"
#include "usage_outbox/usage_outbox.hpp"

#include <SQLiteCpp/Statement.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace vorn::usage_outbox {
namespace {

constexpr int k_kills = 60;
constexpr int k_reservations = 4;

// The child: raises totals forever and tells the parent each one the outbox confirmed.
[[noreturn]] void record_until_killed(const std::filesystem::path& dir, const std::string& origin, int fd,
                                      std::uint64_t start) {
    auto outbox = open_usage_outbox(dir);
    // Runs again in each new child. Repeating a reservation for the same owner leaves the row as
    // it is, so totals from earlier rounds stay.
    for (int r = 0; r < k_reservations; ++r) reserve_usage(*outbox, origin, "user-1", "r" + std::to_string(r));
    // Totals go round the reservations: from a start of 1, r1 gets 1, r2 gets 2, r3 gets 3, r0
    // gets 4 and r1 then gets 5.
    for (std::uint64_t total = start;; ++total) {
        const std::string reservation = "r" + std::to_string(total % k_reservations);
        record_usage_total(*outbox, origin, reservation, total);
        // The line is built and sent after record_usage_total returns, so a line in the pipe
        // stands for a confirmed total. A kill between the two steps leaves a stored total that
        // the parent never hears of.
        const std::string line = reservation + " " + std::to_string(total) + "\n";
        if (::write(fd, line.data(), line.size()) < 0) ::_exit(1);
    }
}

// Keys the result by reservation alone, which is enough because this test uses one origin. Reading
// also checks that no row has more acknowledged than recorded.
std::map<std::string, std::int64_t> stored_totals(UsageOutbox& outbox) {
    return outbox.connection().with([](SQLite::Database& db) {
        std::map<std::string, std::int64_t> totals;
        SQLite::Statement q(db, "SELECT reservation, total, acknowledged FROM listen_usage_outbox");
        while (q.executeStep()) {
            EXPECT_LE(q.getColumn(2).getInt64(), q.getColumn(1).getInt64());
            totals[q.getColumn(0).getString()] = q.getColumn(1).getInt64();
        }
        return totals;
    });
}

TEST(UsageOutboxCrash, ConfirmedTotalsSurviveKillNine) {
    test_services::TestServices server;
    const std::string origin = server.base_url();
    char pattern[] = "/tmp/vorn-crash-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    std::mt19937 random(12345);
    std::map<std::string, std::int64_t> confirmed;  // the highest total the child was told is stored
    std::map<std::string, std::int64_t> previous;
    std::uint64_t next_start = 1;

    for (int kill = 0; kill < k_kills; ++kill) {
        // Each round needs its own pipe: the read loop below ends only when no write end is left
        // open.
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            record_until_killed(dir, origin, pipe_fds[1], next_start);
        }
        ::close(pipe_fds[1]);
        ::usleep(std::uniform_int_distribution<int>(2'000, 40'000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that left through _exit(1) has a normal exit status and fails here, so a broken
        // pipe write can't pass for a kill.
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string text;
        char buffer[4096];
        // Reads up to end of file, which comes because the child is dead and the parent has closed
        // its own write end. Lines written just before the kill are still in the pipe.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        ::close(pipe_fds[0]);
        std::istringstream lines(text);
        std::string reservation;
        std::int64_t total = 0;
        while (lines >> reservation >> total) {
            confirmed[reservation] = std::max(confirmed[reservation], total);
            // Keeps the next child above each reported total. After the line "r1 57" it starts at
            // 58, which goes to r2.
            next_start = std::max<std::uint64_t>(next_start, total + 1);
        }

        // Opened after the child is gone and destroyed at the end of the round, before the next
        // fork: an SQLite connection must not be carried across a fork.
        auto outbox = open_usage_outbox(dir);
        const auto stored = stored_totals(*outbox);
        // At least, not equal: the child may have stored a higher total and died before reporting
        // it. A row that is missing altogether makes at() throw.
        for (const auto& [r, t] : confirmed) EXPECT_GE(stored.at(r), t) << "kill " << kill << " lost " << r;
        // Compares with what was on disk after the previous kill, so a lowered total is caught
        // even if the child never reported it.
        for (const auto& [r, t] : previous) EXPECT_GE(stored.at(r), t) << "kill " << kill << " lowered " << r;
        previous = stored;
    }

    // Now the sender reports what is left, against the local test services.
    ::setenv("VORN_API_URL_DEV", origin.c_str(), 1);
    server.script("POST", "/api/ai/openai/realtime-session/usage", test_services::Reply::json(200, {{"ok", true}}));
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    app.manage<account::AuthTokenCache>().replace(std::string(test_services::TestServices::k_default_token));
    auto& outbox = app.adopt(open_usage_outbox(dir));
    // Taken before the flush. No child is writing any more, so this is the upper limit for what
    // may be reported.
    const auto final_totals = stored_totals(outbox);
    boost::asio::co_spawn(runtime.io(), flush_usage_outbox(app), boost::asio::use_future).get();
    EXPECT_FALSE(has_pending_usage(outbox));

    std::map<std::string, std::int64_t> reported;
    for (const auto& request : server.requests_to("/api/ai/openai/realtime-session/usage")) {
        auto body = nlohmann::json::parse(request.body);
        const auto r = body["reservationId"].get<std::string>();
        const auto t = body["totalTokens"].get<std::int64_t>();
        EXPECT_LE(t, final_totals.at(r)) << r;
        EXPECT_EQ(reported.count(r), 0u) << r << " reported twice";
        reported[r] = t;
    }
    // With duplicates ruled out in the loop, equal sizes mean that no stored reservation was left
    // unreported.
    EXPECT_EQ(reported.size(), final_totals.size());
    ::unsetenv("VORN_API_URL_DEV");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::usage_outbox
