#pragma once

#include "support/files.hpp"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::support {

// A program started directly (no shell), with its standard output and error
// on pipes when asked, its standard input and environment inherited.
// Dropping the handle leaves the program running: ending it is always an
// explicit kill, and reaping it a wait.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path program;
        std::vector<std::string> args;  // after the program name
        bool pipe_stdout = true;
        bool pipe_stderr = true;
        // Becomes the program's standard input when set (the caller keeps its own copy).
        int stdin_fd = -1;
        // A session of its own and no share in our standard streams: all
        // three are /dev/null, and the pipes and stdin_fd above are not used.
        bool detached = false;
    };

    // Throws std::system_error with the system's text when it cannot start.
    static std::shared_ptr<ChildProcess> spawn(const Options& options);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The read ends of the pipes; each can be taken once (-1 afterwards or
    // when not piped). The caller owns what it takes.
    int take_stdout();
    int take_stderr();

    // Reaps the program when it has ended; never waits.
    bool has_exited();
    // SIGKILL unless it was already reaped; failures are ignored.
    void kill();
    // Waits for the end and reaps it; later calls return the same status.
    int wait();

    // For a program that may outlive its caller: a thread of its own waits
    // for its end and reaps it, however late.
    static void reap_in_background(std::shared_ptr<ChildProcess> child);

private:
    ChildProcess() = default;

    pid_t m_pid = -1;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
    std::mutex m_mutex;  // the reaping: a reaped pid may belong to someone else
    bool m_reaped = false;
    int m_status = 0;
};

// How a program ended, read from its wait status.
struct ExitStatus {
    enum class Kind { exited, signalled, other };
    Kind kind = Kind::other;
    int number = 0;  // the exit status or the signal
};
ExitStatus exit_status_of(int wait_status);

}  // namespace vorn::support
