#pragma once

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::documents {

class ResumeDb;

struct ResumeAndAttachments {
    std::optional<std::string> resume;                          // row 1 of `resume`
    std::vector<std::pair<std::string, std::string>> documents;  // (fileName, content) by ascending id
};

// The stored resume and context documents, untrimmed. The caller holds the
// resume.db lock. Throws SQLite::Exception / std::runtime_error.
ResumeAndAttachments read_resume_and_attachments(SQLite::Database& db);

// The stored context summary when it is not blank, else the resume and the
// context documents (at most 30,000 characters). Never fails: any error, a
// broken lock included, gives no text.
std::optional<std::string> load_context_documents(ResumeDb& resume_db);

}  // namespace vorn::documents
