#pragma once

#include "support/guarded.hpp"

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

namespace vorn::usage_outbox {

// The persistent queue of token-usage reports: its one connection to
// usage-outbox.db, and the sender's wake-up signal.
class UsageOutbox {
public:
    static constexpr std::string_view k_name = "UsageOutbox";

    explicit UsageOutbox(SQLite::Database connection) : m_connection(std::move(connection)) {}

    support::Guarded<SQLite::Database>& connection() { return m_connection; }

private:
    support::Guarded<SQLite::Database> m_connection;
    // The sender's wake-up signal belongs here, beside the connection: it is
    // given after the lock is released, so it never lives inside the Guarded.
};

// Opens usage-outbox.db in data_dir (creating both when missing) and creates
// its table. Throws std::runtime_error with the system's or SQLite's error text.
std::unique_ptr<UsageOutbox> open_usage_outbox(const std::filesystem::path& data_dir);

}  // namespace vorn::usage_outbox
