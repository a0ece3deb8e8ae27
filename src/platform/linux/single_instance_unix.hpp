#pragma once

#include "platform/main_thread.hpp"
#include "platform/single_instance.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

namespace vorn::platform::linux_desktop {

// One instance per user: the first launch listens on a Unix socket in a 0700
// folder of $XDG_RUNTIME_DIR; a later launch sends its arguments and working
// directory there as one JSON line and exits.
class UnixSingleInstance final : public SingleInstance {
public:
    explicit UnixSingleInstance(MainThread& main_thread, std::filesystem::path socket_path = {});
    ~UnixSingleInstance() override;

    bool acquire(const std::vector<std::string>& args, SecondLaunch on_second_launch) override;
    void release() override;

private:
    void serve();

    MainThread& m_main_thread;
    std::filesystem::path m_socket_path;
    SecondLaunch m_on_second_launch;
    int m_listen_fd = -1;
    int m_wake_pipe[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace vorn::platform::linux_desktop
