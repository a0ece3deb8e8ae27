#include "app/run.hpp"

#include "platform/linux/gtk_platform.hpp"
#include "shell/assets/embedded_assets.hpp"
#include "support/log.hpp"
#include "support/paths.hpp"

#include <cstdio>

namespace vorn::app {

int run_linux(int argc, char** argv) {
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
    return run(*platform, shell::embedded_assets(), std::move(args));
}

}  // namespace vorn::app
