#pragma once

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

private:
    ChildProcess() = default;

    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    std::mutex m_mutex;  // the reaping: a reaped pid may belong to someone else
    bool m_reaped = false;
    int m_status = 0;
};

}  // namespace vorn::support
