#include "usage_outbox/usage_outbox.hpp"

#include "support/sqlite.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <system_error>

namespace vorn::usage_outbox {
namespace {

constexpr const char* k_file_name = "usage-outbox.db";

// FULL: a total the backend has not acknowledged yet must survive a crash or a
// power cut, or the usage is lost for good.
constexpr const char* k_create_schema = R"sql(
PRAGMA synchronous=FULL;
CREATE TABLE IF NOT EXISTS listen_usage_outbox (
    origin TEXT NOT NULL,
    owner TEXT NOT NULL,
    reservation TEXT NOT NULL,
    model TEXT NOT NULL,
    total INTEGER NOT NULL DEFAULT 0,
    acknowledged INTEGER NOT NULL DEFAULT 0,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_attempt INTEGER NOT NULL DEFAULT 0,
    blocked INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (origin, reservation)
);
)sql";

}  // namespace

std::int64_t UsageOutbox::unix_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

std::unique_ptr<UsageOutbox> open_usage_outbox(const std::filesystem::path& data_dir) {
    SQLite::Database db = support::open_database(data_dir, k_file_name);
    db.exec(k_create_schema);
    return std::make_unique<UsageOutbox>(std::move(db));
}

}  // namespace vorn::usage_outbox
