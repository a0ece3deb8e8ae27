#pragma once

#include "documents/context_documents.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vorn::documents {

class ResumeDb;

// A document as the import made it: the trimmed text and, for a PDF, the
// PNG of its first page.
struct ImportedDocument {
    std::string file_name;
    std::string content;
    std::int64_t updated_at = 0;
    std::optional<std::string> thumbnail;
};

// "data:image/png;base64," and the blob; null without one.
nlohmann::ordered_json thumbnail_data_url(const std::optional<std::string>& png);

// {fileName, updatedAt, thumbnail} of the stored resume, or null without one.
nlohmann::ordered_json resume_status(ResumeDb& store);
// [{id, fileName, updatedAt, thumbnail}] by ascending id.
nlohmann::ordered_json context_attachments(ResumeDb& store);

// Each write below runs in one transaction with the summary's deletion, so a
// failure leaves nothing half-applied, and raises the documents revision once
// it is committed. Errors: the SQLite text; a poisoned lock.
void clear_resume(ResumeDb& store);
void clear_context_attachment(ResumeDb& store, std::int64_t id);
// The ResumeStatus of the stored document, built from what was stored.
nlohmann::ordered_json store_resume(ResumeDb& store, const ImportedDocument& document);
// The ContextAttachment of the new row.
nlohmann::ordered_json store_context_attachment(ResumeDb& store, const ImportedDocument& document);

// The documents revision now.
std::uint64_t documents_revision(ResumeDb& store);
// The stored documents and the revision they are at, read under one lock.
std::pair<ResumeAndAttachments, std::uint64_t> read_documents_with_revision(ResumeDb& store);
// Clears the cached summary (nothing is left to summarise).
void drop_context_summary(ResumeDb& store);
// Stores the summary when the documents are still at `revision`; false, and
// nothing written, when they changed meanwhile.
bool store_context_summary(ResumeDb& store, const std::string& summary, std::int64_t now_ms,
                           std::uint64_t revision);

}  // namespace vorn::documents
