#pragma once

#include "support/guarded.hpp"

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

namespace vorn::notes {

// The one connection to notes.db; every reader and writer of notes and folders
// goes through its lock.
class NotesDb {
public:
    static constexpr std::string_view k_name = "NotesDb";

    explicit NotesDb(SQLite::Database connection) : m_connection(std::move(connection)) {}

    support::Guarded<SQLite::Database>& connection() { return m_connection; }

private:
    support::Guarded<SQLite::Database> m_connection;
};

// Opens notes.db in data_dir (creating both when missing), brings its schema up
// to date and marks interrupted automatic notes as failed. Throws
// std::runtime_error with the system's or SQLite's error text.
std::unique_ptr<NotesDb> open_notes_db(const std::filesystem::path& data_dir);

}  // namespace vorn::notes
