#pragma once

#include "documents/context_documents.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::documents {

// The most characters the document text of a typed question may take.
inline constexpr std::uint64_t k_max_ask_document_chars = 24000;

// One document of the question's document text: its header is never cut.
struct DocumentPart {
    std::string header;
    std::string content;
};

// The parts joined with "\n\n", each header whole and followed by the first
// characters of its content that its share of the budget allows. The content
// budget is what `limit` (Unicode scalar values) leaves after the headers and
// the separators; it is shared in equal shares, pass by pass, so a short
// content takes only what it needs and the rest goes to the longer ones.
std::string share_document_budget(const std::vector<DocumentPart>& parts, std::uint64_t limit);

// The document text that goes with a typed question: the resume (unless
// `include_resume` is false) and every attachment whose text is not blank,
// cut to `max_characters` (at most 24,000). None when no part is left.
std::optional<std::string> build_ask_document_context(const ResumeAndAttachments& documents,
                                                      std::uint64_t max_characters, bool include_resume);

}  // namespace vorn::documents
