#include "platform/linux/system_opener.hpp"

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
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, opener, nullptr, nullptr, argv, environ);
    if (rc != 0) throw std::runtime_error("cannot start xdg-open: " + std::string(std::strerror(rc)));
    // The opener may outlive this call; reap it whenever it ends.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace vorn::platform::linux_desktop
