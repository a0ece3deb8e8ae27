#pragma once

#include "support/guarded.hpp"
#include "usage_outbox/wake_signal.hpp"

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Given after the connection's lock is released, so it lives beside it.
    WakeSignal& wake_signal() { return m_wake; }

    // Whole Unix seconds (0 before 1970); tests replace it.
    std::function<std::int64_t()> now = &unix_now;
    static std::int64_t unix_now();

private:
    support::Guarded<SQLite::Database> m_connection;
    WakeSignal m_wake;
};

// Opens usage-outbox.db in data_dir (creating both when missing) and creates
// its table. Throws std::runtime_error with the system's or SQLite's error text.
std::unique_ptr<UsageOutbox> open_usage_outbox(const std::filesystem::path& data_dir);

}  // namespace vorn::usage_outbox
