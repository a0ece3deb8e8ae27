#pragma once

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::support {

// Every local database waits this long on another connection's lock before a
// statement fails as busy.
inline constexpr int k_busy_timeout_ms = 5000;

// Opens (creating when missing) `file_name` in `data_dir`, creating the folder
// and its parents first, with the busy time-out and extended result codes.
// A file SQLite says is no database is set aside first (set_aside_store) and
// a new one is made in its place. Failures throw std::runtime_error carrying
// the system's or SQLite's text.
SQLite::Database open_database(const std::filesystem::path& data_dir, std::string_view file_name);

// The text of a column that must hold text; anything else fails with a text
// naming the column's type, index and name.
std::string text_column(const SQLite::Column& column, int index);

// Fails with "Invalid column type <type> at index: <index>, name: <name>".
[[noreturn]] void throw_column_type_error(const SQLite::Column& column, int index);

}  // namespace vorn::support
