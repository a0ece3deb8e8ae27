#pragma once

#include "documents/resume_and_attachments.hpp"

#include <optional>
#include <string>

namespace vorn::documents {

class ResumeDb;

// The stored context summary when it is not blank, else the resume and the
// context documents (at most 30,000 characters). Never fails: any error, a
// broken lock included, gives no text.
std::optional<std::string> load_context_documents(ResumeDb& resume_db);

}  // namespace vorn::documents
