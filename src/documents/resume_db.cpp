#include "documents/resume_db.hpp"

#include "support/sqlite.hpp"

#include "documents/context_summary_cache.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vorn::documents {
namespace {

constexpr const char* k_file_name = "resume.db";

// The first four columns only: thumbnail came later and is added by its own
// guarded ALTER, so old and new files end with the same layout.
constexpr const char* k_create_resume = R"sql(
CREATE TABLE IF NOT EXISTS resume (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    fileName TEXT NOT NULL,
    content TEXT NOT NULL,
    updatedAt INTEGER NOT NULL
);
)sql";

constexpr const char* k_create_attachments_and_summary = R"sql(
CREATE TABLE IF NOT EXISTS context_attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    fileName TEXT NOT NULL,
    content TEXT NOT NULL,
    updatedAt INTEGER NOT NULL,
    thumbnail BLOB
);
CREATE TABLE IF NOT EXISTS context_summary (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    content TEXT NOT NULL,
    updatedAt INTEGER NOT NULL
);
)sql";

bool resume_has_thumbnail(SQLite::Database& db) {
    SQLite::Statement query(db, "PRAGMA table_info(resume)");
    while (query.executeStep()) {
        if (support::text_column(query.getColumn(1), 1) == "thumbnail") return true;
    }
    return false;
}

std::int64_t user_version(SQLite::Database& db) {
    SQLite::Statement query(db, "PRAGMA user_version");
    if (!query.executeStep()) throw std::runtime_error("Query returned no rows");
    return query.getColumn(0).getInt64();
}

// Version 1 starts without a cached summary: one kept by an older layout is
// dropped once, at the first start that finds the file below 1.
void migrate_to_version_1(SQLite::Database& db) {
    if (user_version(db) >= 1) return;
    clear_context_summary(db);
    db.exec("PRAGMA user_version = 1;");
}

}  // namespace

std::unique_ptr<ResumeDb> open_resume_db(const std::filesystem::path& data_dir) {
    SQLite::Database db = support::open_database(data_dir, k_file_name);
    db.exec("PRAGMA journal_mode = 'WAL';");
    db.exec(k_create_resume);
    if (!resume_has_thumbnail(db)) {
        SQLite::Statement(db, "ALTER TABLE resume ADD COLUMN thumbnail BLOB").exec();
    }
    db.exec(k_create_attachments_and_summary);
    migrate_to_version_1(db);
    return std::make_unique<ResumeDb>(std::move(db));
}

}  // namespace vorn::documents
