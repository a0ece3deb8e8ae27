/*
 * Builds the context text from resume.db, preferring the stored summary over the raw documents.
 * Both reads happen inside one call on the connection, and each failure ends as an empty optional.
 */
#include "documents/context_documents.hpp"

#include "documents/resume_db.hpp"
#include "documents/unicode_text.hpp"
#include "support/sqlite.hpp"
#include "support/text.hpp"

#include <SQLiteCpp/Statement.h>

namespace vorn::documents {
namespace {

// Applied to the joined text, headings included: the resume heading takes 18 characters, so a
// 30,000-character resume loses its last 18 and leaves no room for attachments.
constexpr std::size_t k_max_document_chars = 30000;

std::optional<std::string> stored_summary(SQLite::Database& db) {
    try {
        SQLite::Statement query(db, "SELECT content FROM context_summary WHERE id = 1");
        if (!query.executeStep()) return std::nullopt;
        std::string content = support::text_column(query.getColumn(0), 0);
        // A blank summary counts as missing, so the documents are used instead.
        if (is_blank(content)) return std::nullopt;
        return content;
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable summary falls back to the documents themselves
    }
}

std::optional<std::string> documents_text(SQLite::Database& db) {
    ResumeAndAttachments read;
    try {
        read = read_resume_and_attachments(db);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string text;
    // The blank line goes only between parts, so text stays empty when nothing was added.
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += "\n\n";
        text += part;
    };
    if (read.resume) add("User's CV/resume:\n" + *read.resume);
    for (const auto& [file_name, content] : read.documents)
        add("Additional context document (" + file_name + "):\n" + content);
    if (text.empty()) return std::nullopt;
    return support::take_chars(text, k_max_document_chars);
}

}  // namespace

std::optional<std::string> load_context_documents(ResumeDb& resume_db) {
    try {
        return resume_db.connection().with([](SQLite::Database& db) -> std::optional<std::string> {
            if (auto summary = stored_summary(db)) return summary;
            return documents_text(db);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vorn::documents
