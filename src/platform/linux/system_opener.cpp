/*
 * Hands an address to an external opener program and turns a quick failure into an exception.
 * open_url() spawns the program, ended_by() polls it until a deadline, and a failing exit status
 * becomes a message through opener_failure_text(). No verdict by the deadline counts as success.
 */
#include "platform/linux/system_opener.hpp"

#include "support/child_process.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace vorn::platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The opener's wait status once it has ended, or nothing when it still runs
// at `deadline`.
std::optional<int> ended_by(support::ChildProcess& child, Clock::time_point deadline) {
    // The pauses run 2, 4, 8, 16 and then 20 ms: a fast exit is seen quickly, a slow one costs few
    // wake-ups.
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        // Asked before the clock, so an exit during the last pause is still reported.
        if (child.has_exited()) return child.wait();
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

// Blocks the caller for about m_verdict_wait at most once the program has started.
void SystemOpener::open_url(const std::string& url) {
    support::ChildProcess::Options options;
    options.program = m_opener;
    options.args = {url};
    options.detached = true;
    // Taken before the spawn, so the time to start the program counts towards the wait.
    const Clock::time_point deadline = Clock::now() + m_verdict_wait;
    std::shared_ptr<support::ChildProcess> child;
    try {
        child = support::ChildProcess::spawn(options);
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot start xdg-open: " + e.code().message());
    }

    const auto status = ended_by(*child, deadline);
    if (!status) {
        // The opener may outlive the call.
        support::ChildProcess::reap_in_background(std::move(child));
        return;
    }
    // A raw wait status mixes exit codes and signals, so it is decoded before the number is used.
    const support::ExitStatus end = support::exit_status_of(*status);
    using Kind = support::ExitStatus::Kind;
    if (end.kind == Kind::exited && end.number == 0) return;
    if (end.kind == Kind::exited) throw std::runtime_error(opener_failure_text(end.number));
    throw std::runtime_error("The address could not be opened (xdg-open ended by signal " +
                             std::to_string(end.number) + ")");
}

}  // namespace vorn::platform::linux_desktop
