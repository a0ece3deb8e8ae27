/*
 * Builds one text from the resume and the attachments within a character limit. The documents that
 * are not blank become header and content parts, resume first, and share_document_budget decides
 * how much of each content is kept.
 */
#include "documents/question_document_text.hpp"

#include "documents/unicode_text.hpp"
#include "support/text.hpp"

#include <algorithm>

namespace vorn::documents {

std::string share_document_budget(const std::vector<DocumentPart>& parts, std::uint64_t limit) {
    const std::uint64_t n = parts.size();
    std::uint64_t headers = 0;
    std::vector<std::uint64_t> lengths;
    lengths.reserve(parts.size());
    for (const auto& part : parts) {
        headers += char_count(part.header);
        lengths.push_back(char_count(part.content));
    }
    // Three parts need two separators of two characters, so 4 is added to the headers.
    const std::uint64_t fixed = headers + (n == 0 ? 0 : 2 * (n - 1));
    // The subtraction is unsigned and would wrap if the headers alone exceeded the limit; then
    // every content gets nothing.
    std::uint64_t budget = limit < fixed ? 0 : limit - fixed;

    // Equal shares, pass by pass, until the budget is spent or every content is whole.
    std::vector<std::uint64_t> allowance(parts.size(), 0);
    // With a budget of 100 and lengths 10, 80 and 50, the first share is 33 and gives 10, 33 and
    // 33. The remaining 24 are split into 12 each, ending at 10, 45 and 45.
    while (budget > 0) {
        const auto wanting = static_cast<std::uint64_t>(std::count_if(
            lengths.begin(), lengths.end(), [&, i = std::size_t{0}](std::uint64_t length) mutable {
                return allowance[i++] < length;
            }));
        if (wanting == 0) break;
        // At least 1, or a budget smaller than the number of wanting parts would give shares of 0
        // and the loop would never end.
        const std::uint64_t share = std::max<std::uint64_t>(budget / wanting, 1);
        for (std::size_t i = 0; i < parts.size() && budget > 0; ++i) {
            const std::uint64_t lacking = lengths[i] - allowance[i];
            const std::uint64_t given = std::min({share, lacking, budget});
            allowance[i] += given;
            budget -= given;
        }
    }

    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += "\n\n";
        text += parts[i].header;
        text += support::take_chars(parts[i].content, allowance[i]);
    }
    return text;
}

std::optional<std::string> build_ask_document_context(const ResumeAndAttachments& documents,
                                                      std::uint64_t max_characters, bool include_resume) {
    std::vector<DocumentPart> parts;
    if (include_resume && documents.resume && !is_blank(*documents.resume))
        parts.push_back({"User's CV/resume:\n", *documents.resume});
    for (const auto& [file_name, content] : documents.documents) {
        if (is_blank(content)) continue;
        parts.push_back({"Additional context document (" + file_name + "):\n", content});
    }
    if (parts.empty()) return std::nullopt;
    return share_document_budget(parts, std::min(max_characters, k_max_ask_document_chars));
}

}  // namespace vorn::documents
