#pragma once

#include "support/guarded.hpp"

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

namespace vorn::documents {

// The one connection to resume.db: the resume, the context attachments and the
// cached context summary.
class ResumeDb {
public:
    static constexpr std::string_view k_name = "ResumeDb";

    explicit ResumeDb(SQLite::Database connection) : m_connection(std::move(connection)) {}

    support::Guarded<SQLite::Database>& connection() { return m_connection; }

private:
    support::Guarded<SQLite::Database> m_connection;
};

// Opens resume.db in data_dir (creating both when missing) and brings its
// schema up to version 1. Throws std::runtime_error with the system's or
// SQLite's error text.
std::unique_ptr<ResumeDb> open_resume_db(const std::filesystem::path& data_dir);

}  // namespace vorn::documents
