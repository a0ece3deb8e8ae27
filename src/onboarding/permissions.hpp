#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::onboarding {

// X11 asks for no screen-recording or accessibility consent: both always
// read "granted", and the platform is "linux".
inline constexpr const char* k_platform = "linux";

// "granted" when the audio input has a default source now, else
// "not-determined". Asked afresh on every call, so a microphone that appears
// later is seen.
std::string microphone_status(App& app);

inline constexpr const char* k_no_sound_settings = "No sound settings program is installed";

// A desktop program that shows the sound settings, started by absolute path.
struct SettingsProgram {
    std::filesystem::path program;
    std::vector<std::string> args;
};

// The sound-settings programs tried in this order; the first installed one is started.
std::span<const SettingsProgram> sound_settings_programs();

// The kinds open_settings_pane knows, compared case-sensitively.
bool is_pane_kind(std::string_view kind);

// Opens the pane for `kind`: "microphone" starts the first installed program
// of `programs`, detached (its own session, no share in our streams) and
// reaped when it ends; "screen" and "accessibility" have no pane on X11.
// Returns the start's error text when the program could not be started,
// k_no_sound_settings when none of them is installed, nothing once one was
// started. The kind must be known.
std::optional<std::string> open_pane(std::string_view kind, std::span<const SettingsProgram> programs);

// Starts `program` detached and reaps it in the background. Throws
// std::runtime_error with the system's text when it cannot be started.
void start_detached(const SettingsProgram& program);

}  // namespace vorn::onboarding
