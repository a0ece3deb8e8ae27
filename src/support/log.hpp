#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vorn::support {

struct LogOptions {
    std::filesystem::path directory;  // empty: standard output only
    spdlog::level::level_enum level = spdlog::level::info;
    bool console_is_stderr = false;  // for tools whose standard output carries data
};

// Routes every logger to standard output and, when a directory is given, to a
// rotating file there. Loggers made before this call are rewired as well.
void init_logging(const LogOptions& options);

// The logger of one module path ("vorn::shell", "vorn::realtime"), created on
// first use with the shared sinks.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

// "VORN_LOG=debug" and the like; Info when unset or unknown.
spdlog::level::level_enum level_from_env();

}  // namespace vorn::support
