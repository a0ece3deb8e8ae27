/*
 * Reports the microphone state from the presence of a default source, and opens the desktop's
 * sound settings. open_pane walks the list it is given and hands the first executable program to
 * start_detached, whose exception it turns into a returned text.
 */
#include "onboarding/permissions.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"

#include "support/child_process.hpp"
#include "support/files.hpp"

#include <array>
#include <stdexcept>
#include <system_error>

namespace vorn::onboarding {

std::string microphone_status(App& app) {
    return app.platform().audio_input().has_default_source() ? "granted" : "not-determined";
}

std::span<const SettingsProgram> sound_settings_programs() {
    // Static because the returned span only points at the array, which must outlive the call.
    static const std::array<SettingsProgram, 4> programs{{
        {"/usr/bin/gnome-control-center", {"sound"}},
        {"/usr/bin/pavucontrol", {"--tab=4"}},
        {"/usr/bin/pavucontrol-qt", {"--tab=4"}},
        {"/usr/bin/xfce4-mixer", {}},
    }};
    return programs;
}

bool is_pane_kind(std::string_view kind) {
    return kind == "microphone" || kind == "screen" || kind == "accessibility";
}

void start_detached(const SettingsProgram& program) {
    support::ChildProcess::Options options;
    options.program = program.program;
    options.args = program.args;
    options.detached = true;
    try {
        // The settings program outlives this call; reap it whenever it ends.
        support::ChildProcess::reap_in_background(support::ChildProcess::spawn(options));
    } catch (const std::system_error& e) {
        // Only std::system_error gets this wording; other exceptions leave as they are, and
        // open_pane catches those derived from std::exception.
        throw std::runtime_error("cannot start " + program.program.string() + ": " + e.code().message());
    }
}

std::optional<std::string> open_pane(std::string_view kind, std::span<const SettingsProgram> programs) {
    if (kind != "microphone") return std::nullopt;
    for (const auto& candidate : programs) {
        if (!support::can_execute(candidate.program)) continue;
        try {
            start_detached(candidate);
        } catch (const std::exception& e) {
            // A failed start ends the search: the programs further down are tried only when the
            // earlier ones are not executable.
            return e.what();
        }
        return std::nullopt;
    }
    return std::string(k_no_sound_settings);
}

}  // namespace vorn::onboarding
