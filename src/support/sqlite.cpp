/*
 * Opens SQLite databases, replacing a file that turns out not to be one, and refuses column values
 * of the wrong type. open_database makes the folder, opens the file and runs one probing
 * statement. If that reports a non-database, the connection is closed, the file goes through
 * set_aside_store, and a second open creates an empty one.
 */
#include "support/sqlite.hpp"

#include "support/store_file.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <system_error>

namespace vorn::support {

namespace {

SQLite::Database open_file(const std::filesystem::path& file) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, k_busy_timeout_ms);
    if (const int rc = sqlite3_extended_result_codes(db.getHandle(), 1); rc != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), rc);
    return db;
}

}  // namespace

SQLite::Database open_database(const std::filesystem::path& data_dir, std::string_view file_name) {
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error) throw std::runtime_error(error.message());
    const auto file = data_dir / file_name;
    std::optional<std::string> not_a_database;
    {
        SQLite::Database db = open_file(file);
        // SQLite reads the header at the first statement. Only a file it says
        // is no database is set aside; a busy, locked or partly damaged one
        // fails here as before and stays untouched.
        try {
            (void)db.execAndGet("PRAGMA schema_version");
            return db;
        } catch (const SQLite::Exception& e) {
            // Extended codes carry detail above the low byte, so only that byte is compared: 266,
            // a read error, gives 266 & 0xff = 10, the plain I/O error, and is rethrown.
            if ((e.getErrorCode() & 0xff) != SQLITE_NOTADB) throw;
            not_a_database = e.what();
        }
    }
    // The first connection was closed at the end of the block, so no handle is open on the file
    // while it is renamed. If the move fails, a second open would meet the same bytes, so the
    // first message is thrown instead.
    if (!set_aside_store(file, *not_a_database)) throw std::runtime_error(*not_a_database);
    return open_file(file);
}

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_BLOB: return "Blob";
        case SQLITE_NULL: return "Null";
        default: return "Text";
    }
}

}  // namespace

void throw_column_type_error(const SQLite::Column& column, int index) {
    throw std::runtime_error(std::string("Invalid column type ") + type_name(column.getType()) + " at index: " +
                             std::to_string(index) + ", name: " + column.getName());
}

std::string text_column(const SQLite::Column& column, int index) {
    // SQLite converts numbers and blobs when asked for text, so without this check a wrong type
    // would pass unnoticed. NULL is refused too.
    if (!column.isText()) throw_column_type_error(column, index);
    return column.getString();
}

}  // namespace vorn::support
