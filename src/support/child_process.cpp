/*
 * Starts a program with posix_spawn and follows it to its end. spawn sets up the pipes, the
 * child's descriptors and its arguments, and the handle keeps the read ends until they are taken.
 * has_exited, wait and kill share one mutex and the reaped flag, which ties every signal to a pid
 * that is still ours. A program stays a zombie after its end until has_exited or wait reaps it.
 */
#include "support/child_process.hpp"

#include "support/files.hpp"

#include <cerrno>
#include <csignal>
#include <utility>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vorn::support {
namespace {

struct Pipe {
    UniqueFd read, write;
};

Pipe make_pipe() {
    int fds[2];
    // Close-on-exec is set as the pipe is made, so a program started by another thread at that
    // moment cannot inherit an end. A stray write end would keep the reader from seeing end of
    // file.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::spawn(const Options& options) {
    // The pipes close themselves on every way out but the good one.
    Pipe out, err;
    try {
        if (options.pipe_stdout && !options.detached) out = make_pipe();
        if (options.pipe_stderr && !options.detached) err = make_pipe();
    } catch (const std::system_error& e) {
        // Thrown again without the "pipe" prefix, so the message is the system's text alone, as
        // for a failed start below.
        throw std::system_error(e.code().value(), std::generic_category());
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.detached) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        // The new session has no controlling terminal, which cuts the program off from ours.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    } else {
        // dup2 clears close-on-exec on the copies; every other pipe end closes at exec.
        if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
        if (out.write.valid()) posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
        if (err.write.valid()) posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    }

    const std::string program = options.program.string();
    std::vector<std::string> storage;
    storage.push_back(program);
    storage.insert(storage.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete: growing the vector could move the strings
    // and leave them dangling.
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the program is named by its path and no shell ever runs it.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno. The throw waits until both
    // spawn objects are destroyed.
    if (rc != 0) throw std::system_error(rc, std::generic_category());

    auto child = std::shared_ptr<ChildProcess>(new ChildProcess());
    child->m_pid = pid;
    child->m_stdout = std::move(out.read);
    child->m_stderr = std::move(err.read);
    return child;  // the write ends close here: the program holds its own copies
}

ChildProcess::~ChildProcess() = default;

int ChildProcess::take_stdout() { return m_stdout.release(); }
int ChildProcess::take_stderr() { return m_stderr.release(); }

bool ChildProcess::has_exited() {
    std::lock_guard lock(m_mutex);
    if (m_reaped) return true;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    // waitpid gives 0 while the program runs. ECHILD means there is no child left to wait for; it
    // counts as ended, with the status left at 0.
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_reaped = true;
        m_status = status;
    }
    return m_reaped;
}

void ChildProcess::kill() {
    std::lock_guard lock(m_mutex);
    // The lock keeps the other methods from reaping between the check and the signal. A program
    // that ended unreaped still owns its pid.
    if (!m_reaped) ::kill(m_pid, SIGKILL);
}

// Blocks without holding the mutex, so another thread can still call kill on the program being
// waited for.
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
    // Another thread may have reaped it since waitid returned; its stored status is then the one
    // to give.
    if (!m_reaped) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        m_status = status;
    }
    return m_status;
}

void ChildProcess::reap_in_background(std::shared_ptr<ChildProcess> child) {
    // The thread's copy of the pointer keeps the handle alive until wait returns.
    std::thread([child = std::move(child)] { child->wait(); }).detach();
}

// An exit with code 3 gives exited and 3, death by SIGKILL gives signalled and 9; anything else
// stays other with 0.
ExitStatus exit_status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return {ExitStatus::Kind::exited, WEXITSTATUS(wait_status)};
    if (WIFSIGNALED(wait_status)) return {ExitStatus::Kind::signalled, WTERMSIG(wait_status)};
    return {};
}

}  // namespace vorn::support
