#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::settings {
class SettingsStore;
}

namespace vorn::onboarding {

// The tutorial revision this build presents.
inline constexpr std::int64_t k_current_tutorial_revision = 1;

struct TutorialStatus {
    bool required = false;
    bool first_run = false;
};

// The stored revision from the value's JSON text: a non-negative JSON integer
// counts, anything else (missing, negative, fractional, text) is 0.
std::int64_t tutorial_revision(const std::optional<std::string>& stored);

// hasSeenTutorial of the stored "settings" object, when it is a boolean there.
std::optional<bool> seen_tutorial(const std::optional<std::string>& stored_settings);

TutorialStatus tutorial_status(const settings::SettingsStore& store);
// Each writes "completedTutorialRevision" only, then saves the file at once.
// Throws std::runtime_error with the store's reason when it cannot be saved.
void complete_tutorial(settings::SettingsStore& store);
void restart_tutorial(settings::SettingsStore& store);

}  // namespace vorn::onboarding
