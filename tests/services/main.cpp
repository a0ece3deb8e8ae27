// The local test services as a process, for shell tests: prints its base
// address as the first line, then serves until SIGTERM, SIGINT or the end of
// standard input (so it never outlives a test script that forgot it).
#include "services/test_services.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <pthread.h>
#include <unistd.h>

int main() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked before any thread starts, so that every thread inherits the mask
    // and only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    vorn::test_services::TestServices services;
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
