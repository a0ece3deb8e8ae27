#include "platform/linux/system_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace vorn::platform::linux_desktop {

void SystemOpener::open_url(const std::string& url) {
    const char* opener = "/usr/bin/xdg-open";
    char* const argv[] = {const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
    // Detached: a session of its own and no share in our standard streams.
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) ::posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, opener, &files, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start xdg-open: " + std::string(std::strerror(rc)));
    // The opener may outlive this call; reap it whenever it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace vorn::platform::linux_desktop
