// The local test services as a process, for shell tests: prints its base
// address as the first line, then serves until SIGTERM, SIGINT or the end of
// standard input (so it never outlives a test script that forgot it).
// With --state-dir DIR, the session tokens they mint stay valid for every
// later start with the same folder.
#include "services/test_services.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> state_dir;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--state-dir" && i + 1 < argc) {
            state_dir = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0] << " [--state-dir DIR]\n";
            return 2;
        }
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked before any thread starts, so that every thread inherits the mask
    // and only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::unique_ptr<vorn::test_services::TestServices> started;
    try {
        started = state_dir ? std::make_unique<vorn::test_services::TestServices>(*state_dir)
                            : std::make_unique<vorn::test_services::TestServices>();
    } catch (const std::exception& e) {
        std::cerr << "vorn-test-services: " << e.what() << "\n";
        return 1;
    }
    auto& services = *started;
    std::cout << services.base_url() << std::endl;

    std::thread([] {
        char buf[256];
        while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
