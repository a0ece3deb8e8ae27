/*
 * Gives the conversation tests a real database in a temporary folder, a clock they can set, and
 * short helpers to run SQL, read results as text and seed rows. The helpers reach the database
 * through the same guarded connection as the code under test. Seeding bypasses the insert
 * functions, so rows can have times and states those functions would not produce.
 */
#pragma once

#include "conversations/conversations_db.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vorn::conversations::testing {

using Strings = std::vector<std::string>;

// A fixed "now", well after every seeded time.
inline constexpr std::int64_t k_now = 1'800'000'000'000;

// The conversion to the clock's own tick is exact. Even with nanosecond ticks, k_now becomes
// 1.8e18, which still fits in 64 bits.
inline std::chrono::system_clock::time_point at_millis(std::int64_t ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // A writable array, because mkdtemp replaces the six X's in place.
        char pattern[] = "/tmp/vorn-conversations-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A real conversations.db in a temporary folder, with a clock the test sets.
struct Store {
    // Declared before `db`, so the database is opened inside an existing folder and closed before
    // that folder is deleted.
    TempDir dir;
    std::int64_t now = k_now;
    std::unique_ptr<ConversationsDb> db = open_conversations_db(dir.path);

    Store() {
        // Captures the Store itself and reads `now` at each call, so assigning `now` takes effect
        // at once. The Store must stay at the address where it was built.
        db->set_clock([this] { return at_millis(now); });
    }

    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        return db->connection().with(std::forward<Fn>(fn));
    }

    void exec(const std::string& sql) {
        with([&](SQLite::Database& c) { c.exec(sql); });
    }

    // The first column of every row of `sql`, as text ("NULL" for NULL).
    Strings column(const std::string& sql) {
        return with([&](SQLite::Database& c) {
            SQLite::Statement query(c, sql);
            Strings out;
            while (query.executeStep())
                out.push_back(query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString());
            return out;
        });
    }

    // Reads the first row only. The marker text keeps "no row" apart from an empty string or NULL.
    std::string value(const std::string& sql) {
        const Strings values = column(sql);
        return values.empty() ? "<no row>" : values.front();
    }

    // A conversation row written directly, as an earlier session left it.
    void seed(const std::string& id, std::int64_t updated_at, bool pinned = false, const std::string& type = "ask") {
        with([&](SQLite::Database& c) {
            // ?1 serves as both id and title, and ?3 as both times. Columns not named here take
            // the table's defaults.
            SQLite::Statement insert(c,
                                     "INSERT INTO conversations (id, title, type, createdAt, updatedAt, pinned) "
                                     "VALUES (?1, ?1, ?2, ?3, ?3, ?4)");
            insert.bind(1, id);
            insert.bind(2, type);
            insert.bind(3, updated_at);
            insert.bind(4, pinned ? 1 : 0);
            insert.exec();
        });
    }

    void seed_message(const std::string& id, const std::string& conversation_id, std::int64_t timestamp) {
        with([&](SQLite::Database& c) {
            // The id doubles as the content. The conversation has to be seeded first, or the
            // foreign key refuses the row.
            SQLite::Statement insert(c,
                                     "INSERT INTO conversation_messages (id, conversationId, role, content, type, "
                                     "timestamp) VALUES (?1, ?2, 'user', ?1, 'text', ?3)");
            insert.bind(1, id);
            insert.bind(2, conversation_id);
            insert.bind(3, timestamp);
            insert.exec();
        });
    }
};

}  // namespace vorn::conversations::testing
