#include "notes/notes_db.hpp"

#include "core/command_error.hpp"
#include "support/sqlite.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <array>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace vorn::notes {
namespace {

constexpr const char* k_file_name = "notes.db";

// Only the first ten columns: files made before the later columns existed get
// those from the guarded ALTERs below, so every file ends with the same order.
constexpr const char* k_create_notes = R"sql(
CREATE TABLE IF NOT EXISTS notes (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    tags TEXT,
    noteType TEXT NOT NULL DEFAULT 'manual',
    status TEXT NOT NULL DEFAULT 'ready',
    transcript TEXT,
    duration INTEGER,
    createdAt INTEGER NOT NULL,
    updatedAt INTEGER NOT NULL
);
)sql";

constexpr const char* k_create_folders = R"sql(
CREATE TABLE IF NOT EXISTS folders (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    createdAt INTEGER NOT NULL,
    updatedAt INTEGER NOT NULL
);
)sql";

struct LaterColumn {
    std::string_view name;
    const char* alter;
};

constexpr std::array<LaterColumn, 6> k_later_columns{{
    {"favorite", "ALTER TABLE notes ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0"},
    {"archived", "ALTER TABLE notes ADD COLUMN archived INTEGER NOT NULL DEFAULT 0"},
    {"color", "ALTER TABLE notes ADD COLUMN color TEXT"},
    {"typeLabel", "ALTER TABLE notes ADD COLUMN typeLabel TEXT"},
    {"folderId", "ALTER TABLE notes ADD COLUMN folderId TEXT"},
    {"qa", "ALTER TABLE notes ADD COLUMN qa TEXT"},
}};

// A generation cut short by the end of the previous run can never finish.
constexpr const char* k_fail_interrupted_generations =
    "UPDATE notes SET status = 'error' WHERE noteType = 'automatic' AND status = 'generating'";

std::vector<std::string> notes_column_names(SQLite::Database& db) {
    std::vector<std::string> names;
    SQLite::Statement query(db, "PRAGMA table_info(notes)");
    while (query.executeStep()) names.push_back(support::text_column(query.getColumn(1), 1));
    return names;
}

void add_later_columns(SQLite::Database& db) {
    // Read once: each ALTER is decided against the layout the file had when opened.
    const std::vector<std::string> existing = notes_column_names(db);
    for (const LaterColumn& column : k_later_columns) {
        if (std::find(existing.begin(), existing.end(), column.name) == existing.end()) {
            SQLite::Statement(db, column.alter).exec();
        }
    }
}

}  // namespace

std::int64_t NotesDb::now_ms() const {
    const auto since_epoch = m_clock().time_since_epoch();
    if (since_epoch.count() < 0) throw CommandError(k_clock_before_epoch);
    // Non-negative, so truncation is rounding down.
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::size_t NotesDb::listing_bytes(const std::string& listing) const {
    const auto it = m_listing_bytes.find(listing);
    // The envelope around the answer fits in the same buffer.
    return it == m_listing_bytes.end() ? 0 : it->second + 16;
}

void NotesDb::set_listing_bytes(const std::string& listing, std::size_t bytes) {
    // Searches typed letter by letter each leave one entry: the map stays small.
    if (m_listing_bytes.size() >= 32 && !m_listing_bytes.contains(listing)) m_listing_bytes.clear();
    m_listing_bytes[listing] = bytes;
}

std::unique_ptr<NotesDb> open_notes_db(const std::filesystem::path& data_dir) {
    SQLite::Database db = support::open_database(data_dir, k_file_name);
    db.exec("PRAGMA journal_mode = 'WAL';");
    db.exec(k_create_notes);
    add_later_columns(db);
    db.exec(k_create_folders);
    SQLite::Statement(db, k_fail_interrupted_generations).exec();
    return std::make_unique<NotesDb>(std::move(db));
}

}  // namespace vorn::notes
