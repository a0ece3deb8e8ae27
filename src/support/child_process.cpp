#include "support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <utility>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace vorn::support {
namespace {

struct Pipe {
    int read = -1, write = -1;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    return {fds[0], fds[1]};
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::spawn(const Options& options) {
    Pipe out, err;
    auto fail = [&](int code) {
        close_fd(out.read);
        close_fd(out.write);
        close_fd(err.read);
        close_fd(err.write);
        throw std::system_error(code, std::generic_category());
    };
    try {
        if (options.pipe_stdout) out = make_pipe();
        if (options.pipe_stderr) err = make_pipe();
    } catch (const std::system_error& e) {
        fail(e.code().value());
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; every other pipe end closes at exec.
    if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
    if (out.write >= 0) posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    if (err.write >= 0) posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    const std::string program = options.program.string();
    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail(rc);
    close_fd(out.write);
    close_fd(err.write);

    auto child = std::shared_ptr<ChildProcess>(new ChildProcess());
    child->m_pid = pid;
    child->m_stdout = out.read;
    child->m_stderr = err.read;
    return child;
}

ChildProcess::~ChildProcess() {
    close_fd(m_stdout);
    close_fd(m_stderr);
}

int ChildProcess::take_stdout() { return std::exchange(m_stdout, -1); }
int ChildProcess::take_stderr() { return std::exchange(m_stderr, -1); }

bool ChildProcess::has_exited() {
    std::lock_guard lock(m_mutex);
    if (m_reaped) return true;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_reaped = true;
        m_status = status;
    }
    return m_reaped;
}

void ChildProcess::kill() {
    std::lock_guard lock(m_mutex);
    if (!m_reaped) ::kill(m_pid, SIGKILL);
}

int ChildProcess::wait() {
    {
        std::lock_guard lock(m_mutex);
        if (m_reaped) return m_status;
    }
    // Wait without reaping, then reap under the lock: kill() never signals a
    // pid that was already given back to the system.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_mutex);
    if (!m_reaped) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        m_status = status;
    }
    return m_status;
}

}  // namespace vorn::support
