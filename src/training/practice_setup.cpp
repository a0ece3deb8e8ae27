/*
 * Reads the set-up fields of a practice from a request, checks them and writes them into the JSON
 * message for the model. The three steps are separate: reading applies no length limits and
 * writing puts out whatever it is given, so a caller has to run the check in between.
 */
#include "training/practice_setup.hpp"

namespace vorn::training {
namespace {

// An absent text passes; a present one is measured in bytes, so an accented letter counts more
// than once.
bool within(const std::optional<std::string>& text, std::size_t limit) { return !text || text->size() <= limit; }

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
    // A default-constructed ordered_json is null, which keeps the key in the message.
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

PracticeSetup read_practice_setup(const RequestReader& reader) {
    PracticeSetup setup;
    setup.kind = reader.kind("kind");
    setup.language = reader.string("language");
    setup.target = reader.string("target");
    setup.context = reader.optional_string("context");
    setup.documents = reader.optional_string("documents");
    setup.company_brief = reader.optional_string("companyBrief");
    return setup;
}

bool practice_setup_is_valid(const PracticeSetup& setup) {
    return is_practice_language(setup.language) && !is_blank(setup.target) && setup.target.size() <= 1'000 &&
           within(setup.context, 8'000) && within(setup.documents, 20'000) && within(setup.company_brief, 8'000);
}

void write_practice_setup(nlohmann::ordered_json& message, const PracticeSetup& setup) {
    message["kind"] = practice_kind_name(setup.kind);
    message["language"] = setup.language;
    message["target"] = setup.target;
    message["context"] = text_or_null(setup.context);
    message["documents"] = text_or_null(setup.documents);
    message["companyBrief"] = text_or_null(setup.company_brief);
}

}  // namespace vorn::training
