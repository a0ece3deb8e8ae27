#include "onboarding/permissions.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vorn::onboarding {

std::string microphone_status(App& app) {
    return app.platform().audio_input().has_default_source() ? "granted" : "not-determined";
}

std::span<const SettingsProgram> sound_settings_programs() {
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
    const std::string path = program.program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : program.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) ::posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the path is absolute and no shell ever runs it.
    const int rc = ::posix_spawn(&pid, path.c_str(), &files, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
    // The settings program outlives this call; reap it whenever it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::optional<std::string> open_pane(std::string_view kind, std::span<const SettingsProgram> programs) {
    if (kind != "microphone") return std::nullopt;
    for (const auto& candidate : programs) {
        if (::access(candidate.program.c_str(), X_OK) != 0) continue;
        try {
            start_detached(candidate);
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::nullopt;
    }
    return std::string(k_no_sound_settings);
}

}  // namespace vorn::onboarding
