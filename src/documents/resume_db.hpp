#pragma once

#include "support/guarded.hpp"

#include <SQLiteCpp/Database.h>

#include <cstdint>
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

    // The documents revision: every committed change of the resume or the
    // attachments raises it, so a summary computed from documents read
    // earlier can tell whether they still stand. It lives behind the
    // connection's lock: `locked` is the connection that `with` handed over.
    std::uint64_t& revision(SQLite::Database& locked) {
        (void)locked;
        return m_revision;
    }

private:
    support::Guarded<SQLite::Database> m_connection;
    std::uint64_t m_revision = 0;  // read and written only inside connection().with
};

// Opens resume.db in data_dir (creating both when missing) and brings its
// schema up to version 1. Throws std::runtime_error with the system's or
// SQLite's error text.
std::unique_ptr<ResumeDb> open_resume_db(const std::filesystem::path& data_dir);

}  // namespace vorn::documents
