#include "support/log.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace vorn::support {
namespace {

constexpr std::size_t k_log_file_bytes = 1'000'000;
constexpr std::size_t k_log_files_kept = 3;
constexpr const char* k_pattern = "%Y-%m-%dT%H:%M:%S.%fZ %-5l %n: %v";

struct Sinks {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
    spdlog::level::level_enum level = spdlog::level::info;
    // Every logger handed out, by target: found again here without spdlog's
    // registry, which is torn down with the other statics at exit.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Never destroyed: a thread that is still ending when main returns (a capture
// thread, a detached runtime thread) may log while the statics are torn down,
// and a destroyed list of sinks would then be copied from freed memory.
Sinks& shared() {
    static Sinks* s = new Sinks;
    return *s;
}

void configure(spdlog::logger& l, const Sinks& s) {
    l.sinks() = s.sinks;
    l.set_level(s.level);
    l.set_pattern(k_pattern, spdlog::pattern_time_type::utc);
    l.flush_on(spdlog::level::info);
}

}  // namespace

void init_logging(const LogOptions& options) {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    if (options.console_is_stderr) {
        s.sinks = {std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    } else {
        s.sinks = {std::make_shared<spdlog::sinks::stdout_sink_mt>()};
    }
    s.level = options.level;
    if (!options.directory.empty()) {
        std::filesystem::create_directories(options.directory);
        s.sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            (options.directory / "vorn.log").string(), k_log_file_bytes, k_log_files_kept));
    }
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { configure(*l, s); });
}

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    if (auto known = s.loggers.find(target); known != s.loggers.end()) return known->second;
    auto l = spdlog::get(target);
    if (!l) {
        l = std::make_shared<spdlog::logger>(target);
        configure(*l, s);
        spdlog::register_logger(l);
    }
    s.loggers.emplace(target, l);
    return l;
}

spdlog::level::level_enum level_from_env() {
    const char* v = std::getenv("VORN_LOG");
    if (v == nullptr) return spdlog::level::info;
    auto level = spdlog::level::from_str(v);
    return level == spdlog::level::off && std::string_view(v) != "off" ? spdlog::level::info : level;
}

}  // namespace vorn::support
