#pragma once

#include "training/practice_frame.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vorn::training {

// The practice set-up that the prep sheet and the review both send: what the
// user prepares for, and the texts that ground the model.
struct PracticeSetup {
    PracticeKind kind = PracticeKind::interview;
    std::string language;
    std::string target;
    std::optional<std::string> context;
    std::optional<std::string> documents;
    std::optional<std::string> company_brief;
};

PracticeSetup read_practice_setup(const RequestReader& reader);

// The language is a practice code; the target is not blank and at most 1,000
// bytes; the context at most 8,000, the documents 20,000 and the company
// brief 8,000 bytes, all untrimmed.
bool practice_setup_is_valid(const PracticeSetup& setup);

// "kind", "language", "target", "context", "documents", "companyBrief", in
// that order, an absent text as null.
void write_practice_setup(nlohmann::ordered_json& message, const PracticeSetup& setup);

}  // namespace vorn::training
