/*
 * Copies the resume row and then the attachments from the open database into plain strings. A
 * missing resume row leaves `resume` unset, and a table without attachments leaves an empty list;
 * neither is an error.
 */
#include "documents/resume_and_attachments.hpp"

#include "support/sqlite.hpp"

#include <SQLiteCpp/Statement.h>

namespace vorn::documents {

ResumeAndAttachments read_resume_and_attachments(SQLite::Database& db) {
    ResumeAndAttachments out;
    SQLite::Statement resume(db, "SELECT content FROM resume WHERE id = 1");
    if (resume.executeStep()) out.resume = support::text_column(resume.getColumn(0), 0);
    SQLite::Statement documents(db, "SELECT fileName, content FROM context_attachments ORDER BY id ASC");
    while (documents.executeStep())
        out.documents.emplace_back(support::text_column(documents.getColumn(0), 0),
                                   support::text_column(documents.getColumn(1), 1));
    return out;
}

}  // namespace vorn::documents
