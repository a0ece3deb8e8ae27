/*
 * Deletes the summary row with id 1; without such a row, nothing changes.
 */
#include "documents/context_summary_cache.hpp"

#include <SQLiteCpp/Statement.h>

namespace vorn::documents {

void clear_context_summary(SQLite::Database& db) {
    SQLite::Statement(db, "DELETE FROM context_summary WHERE id = 1").exec();
}

}  // namespace vorn::documents
