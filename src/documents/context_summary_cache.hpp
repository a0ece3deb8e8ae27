#pragma once

#include <SQLiteCpp/Database.h>

namespace vorn::documents {

// Drops the cached summary of the documents; every change of a document makes
// it stale. The caller holds the resume.db lock. Throws SQLite::Exception.
void clear_context_summary(SQLite::Database& db);

}  // namespace vorn::documents
