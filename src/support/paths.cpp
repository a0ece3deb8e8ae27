/*
 * Works out the app's per-user folders from environment variables, and its shipped resources from
 * the running executable's location. Data, log and cache paths are only computed, not created; the
 * runtime folder alone is made and checked on disk before its path is returned. Failures surface
 * as exceptions.
 */
#include "support/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vorn::support {
namespace {

std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    // An empty HOME would make the joined path relative to the working directory.
    if (h == nullptr || *h == '\0') throw std::runtime_error("HOME is not set");
    return h;
}

// XDG variables count only when they hold an absolute path.
std::filesystem::path xdg(const char* variable, const char* fallback_under_home) {
    const char* v = std::getenv(variable);
    if (v != nullptr && v[0] == '/') return v;
    // HOME is read only here, so it may be unset while the XDG variable is absolute.
    return home() / fallback_under_home;
}

}  // namespace

std::filesystem::path app_data_dir() { return xdg("XDG_DATA_HOME", ".local/share") / k_app_identifier; }

std::filesystem::path app_log_dir() { return xdg("XDG_STATE_HOME", ".local/state") / k_app_identifier / "logs"; }

std::filesystem::path app_cache_dir() { return xdg("XDG_CACHE_HOME", ".cache") / k_app_identifier; }

std::filesystem::path app_runtime_dir() {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path dir = (v != nullptr && v[0] == '/')
                                    ? std::filesystem::path(v) / k_app_identifier
                                    : std::filesystem::path("/tmp") / (std::string(k_app_identifier) + "-" +
                                                                       std::to_string(::getuid()));
    // Creates one level only, so the parent must exist; a folder left by an earlier run passes on
    // to the checks below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "cannot create " + dir.string());
    // The folder carries the single-instance socket: it must be ours and closed to others.
    struct stat st {};
    // lstat does not follow links, so a symlink fails here even if it points to a folder of this
    // user.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error(dir.string() + " is not a folder of this user");
    // An existing folder with mode 0755 gives 0055 here and is reset to 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot restrict " + dir.string());
    return dir;
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::system_error(ec, "cannot find the executable");
    return exe.parent_path();
}

// An executable at /opt/app/bin/app gives /opt/app/resources.
std::filesystem::path resources_dir() { return executable_dir().parent_path() / "resources"; }

}  // namespace vorn::support
