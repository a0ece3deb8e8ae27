#include "platform/linux/system_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace vorn::platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The opener may outlive the call; reap it whenever it ends.
void reap_later(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The opener's wait status once it has ended, or nothing when it still runs
// at `deadline`.
std::optional<int> ended_by(pid_t pid, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

}  // namespace

std::string opener_failure_text(int exit_status) {
    // xdg-open's own statuses: 2 the address names a missing file, 3 no
    // program for it was found, 4 the program it chose failed.
    switch (exit_status) {
    case 3: return "No application to open the address is installed (xdg-open exit status 3)";
    case 4: return "The application chosen to open the address failed (xdg-open exit status 4)";
    default: return "The address could not be opened (xdg-open exit status " + std::to_string(exit_status) + ")";
    }
}

SystemOpener::SystemOpener(std::filesystem::path opener, std::chrono::milliseconds verdict_wait)
    : m_opener(std::move(opener)), m_verdict_wait(verdict_wait) {}

void SystemOpener::open_url(const std::string& url) {
    const std::string opener = m_opener.string();
    char* const argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(url.c_str()), nullptr};
    // Detached: a session of its own and no share in our standard streams.
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) ::posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const Clock::time_point deadline = Clock::now() + m_verdict_wait;
    int rc = ::posix_spawn(&pid, opener.c_str(), &files, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start xdg-open: " + std::string(std::strerror(rc)));

    const auto status = ended_by(pid, deadline);
    if (!status) {
        reap_later(pid);
        return;
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return;
    if (WIFEXITED(*status)) throw std::runtime_error(opener_failure_text(WEXITSTATUS(*status)));
    throw std::runtime_error("The address could not be opened (xdg-open ended by signal " +
                             std::to_string(WTERMSIG(*status)) + ")");
}

}  // namespace vorn::platform::linux_desktop
