#pragma once

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::documents {

struct ResumeAndAttachments {
    std::optional<std::string> resume;                          // row 1 of `resume`
    std::vector<std::pair<std::string, std::string>> documents;  // (fileName, content) by ascending id
};

// The stored resume and context documents of resume.db, untrimmed. The caller
// holds the connection's lock. Throws SQLite::Exception / std::runtime_error.
ResumeAndAttachments read_resume_and_attachments(SQLite::Database& db);

}  // namespace vorn::documents
