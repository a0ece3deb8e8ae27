/*
 * Decides from two stored JSON texts whether the tutorial is due, and records its completion or
 * restart. Reading is lenient: a missing or malformed value counts as not completed or not seen
 * instead of raising an error.
 */
#include "onboarding/tutorial.hpp"

#include "settings/settings_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorn::onboarding {
namespace {

std::optional<nlohmann::json> parsed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // The false argument turns off parse exceptions; bad JSON comes back as a discarded value
    // instead.
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t tutorial_revision(const std::optional<std::string>& stored) {
    auto value = parsed(stored);
    if (!value) return 0;
    // The parser keeps 2.0 a float and 3 an integer, as they were written.
    if (value->is_number_unsigned()) {
        // Values above INT64_MAX are capped, since a plain cast could turn them negative. The
        // unsigned case has to come first, because is_number_integer is true for unsigned numbers
        // too.
        auto n = value->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer()) return std::max<std::int64_t>(value->get<std::int64_t>(), 0);
    return 0;
}

std::optional<bool> seen_tutorial(const std::optional<std::string>& stored_settings) {
    auto value = parsed(stored_settings);
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("hasSeenTutorial");
    if (it == value->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

TutorialStatus tutorial_status(const settings::SettingsStore& store) {
    const auto revision = tutorial_revision(store.get_text(settings::k_completed_tutorial_revision_key));
    const auto seen = seen_tutorial(store.get_text(settings::k_settings_key));
    TutorialStatus status;
    status.required = revision == 0;
    // An unknown answer also differs from true, so only a stored true rules out a first run.
    // Revision 0 with true gives required without first_run.
    status.first_run = status.required && seen != true;
    return status;
}

void complete_tutorial(settings::SettingsStore& store) {
    const auto revision = tutorial_revision(store.get_text(settings::k_completed_tutorial_revision_key));
    // The larger revision is kept: a stored 0 becomes 1, while a stored 3 stays 3.
    store.set(settings::k_completed_tutorial_revision_key,
              nlohmann::json(std::max(revision, k_current_tutorial_revision)));
    store.save();
}

void restart_tutorial(settings::SettingsStore& store) {
    // hasSeenTutorial is left alone, so a user who has it set to true is asked again but not
    // treated as a first run.
    store.set(settings::k_completed_tutorial_revision_key, nlohmann::json(0));
    store.save();
}

}  // namespace vorn::onboarding
