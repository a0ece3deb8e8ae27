#include "app/run.hpp"

#include "platform/link_handler.hpp"
#include "platform/linux/gtk_platform.hpp"
#include "shell/assets/embedded_assets.hpp"
#include "support/log.hpp"
#include "support/paths.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

namespace vorn::app {
namespace {

// Makes this copy the handler of vorn:// links (the browser's way back after
// signing in). Answers whether anything had to be written.
bool register_this_copy() {
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    return platform::register_link_handler(executable, support::resources_dir(),
                                           platform::desktop_folders_from_environment());
}

// A copy registers itself on its first start and after it moved; a build
// tree is registered by `scripts/register-links` (`vorn --register-links`).
std::thread register_installed_copy() {
    std::error_code ec;
    if (std::filesystem::exists(support::executable_dir().parent_path() / "CMakeCache.txt", ec)) return {};
    return std::thread([] {
        try {
            if (register_this_copy()) support::logger("vorn::app")->info("registered this copy as the vorn:// handler");
        } catch (const std::exception& e) {
            support::logger("vorn::app")->warn("could not register the vorn:// handler: {}", e.what());
        }
    });
}

}  // namespace

int run_linux(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--register-links") {
        try {
            register_this_copy();
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vorn: could not register vorn:// links: %s\n", e.what());
            return 1;
        }
    }
    std::vector<std::string> args(argv, argv + argc);
    try {
        support::init_logging({support::app_log_dir(), support::level_from_env()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorn: logging to a file is unavailable: %s\n", e.what());
    }
    std::unique_ptr<platform::Platform> platform;
    try {
        platform = platform::linux_desktop::make_gtk_platform(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while building vorn application: %s\n", e.what());
        return 1;
    }
    // Off the main thread, so the first window does not wait for it.
    std::thread registration = register_installed_copy();
    const int code = run(*platform, shell::embedded_assets(), std::move(args));
    if (registration.joinable()) registration.join();
    return code;
}

}  // namespace vorn::app
