/*
 * Puts small shell scripts in the place of the desktop's opener and checks what open_url makes of
 * their exit status: a quiet return, or an exception whose text names the status. Each case
 * rewrites the same script. Where success is expected, the script leaves the address it received
 * in a marker file, which the test waits for and compares.
 */
#include "platform/linux/system_opener.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorn::platform::linux_desktop {
namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/vorn-opener-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::filesystem::path script(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir.path / name;
    // The temporary stream is closed when this statement ends. A script still open for writing
    // could not be executed.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// The opener's answer: nothing when it reported success, else its text.
std::optional<std::string> open_with(const std::filesystem::path& opener, const std::string& url) {
    try {
        // Long enough for a loaded machine; only the still-running case waits it out.
        SystemOpener(opener, std::chrono::milliseconds(2000)).open_url(url);
        return std::nullopt;
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
}

TEST(SystemOpener, ReportsWhatTheOpenerDid) {
    TempDir dir;
    const auto marker = dir.path / "opened";
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> error;
    };
    // In the last case exec replaces the shell with sleep, so the started process itself runs for
    // 5 s, past the 2 s limit.
    const std::vector<Case> cases{
        {"handed on", "echo \"$1\" > '" + marker.string() + "'; exit 0", std::nullopt},
        {"no application", "exit 3", "No application to open the address is installed (xdg-open exit status 3)"},
        {"application failed", "exit 4", "The application chosen to open the address failed (xdg-open exit status 4)"},
        {"other failure", "exit 1", "The address could not be opened (xdg-open exit status 1)"},
        // A browser that stays in the opener's foreground: opened, not a failure.
        {"still running", "echo \"$1\" > '" + marker.string() + "'; exec sleep 5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker left by an earlier case would otherwise pass for this one's.
        std::filesystem::remove(marker);
        // The blank in the address shows that it arrives as a single argument: split in two, "$1"
        // would lack the "b".
        EXPECT_EQ(open_with(script(dir, "opener", c.body), "https://example.com/a b"), c.error);
        // The failing scripts write no marker, so there is nothing to wait for.
        if (!c.error) {
            for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::string line;
            std::getline(std::ifstream(marker), line);
            EXPECT_EQ(line, "https://example.com/a b");
        }
    }
    const auto missing = open_with(dir.path / "missing", "https://example.com");
    ASSERT_TRUE(missing);
    // Just the beginning is compared, because the rest is the reason for the failed start. rfind
    // from position 0 can match nowhere but at the start.
    EXPECT_EQ(missing->rfind("cannot start xdg-open: ", 0), 0u) << *missing;
}

}  // namespace
}  // namespace vorn::platform::linux_desktop
