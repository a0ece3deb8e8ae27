#pragma once

#include "updater/manifest.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorn::support::http {
class CancelToken;
}

namespace vorn::updater {

inline constexpr std::uint64_t k_max_package_bytes = std::uint64_t{256} << 20;

// The feed and its key for one check: the build settings, or the
// VORN_UPDATER_ENDPOINT_DEV and VORN_UPDATER_PUBKEY_DEV overrides, read anew
// each time. Plain http is allowed only under the endpoint override.
struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey;
    bool allow_http = false;
    std::string current_version;
};
UpdaterConfig resolve_config();

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The check's failure when the feed could not be reached at all.
inline constexpr const char* k_feed_unreachable =
    "Could not reach the update server. Check your internet connection and try again.";

// Requests the feed and reads its manifest: the newer release for this
// platform, or none (204, an equal or older version). Throws on any error,
// and at once when `cancel` is cancelled.
std::optional<Release> check(const UpdaterConfig& config, const support::http::CancelToken* cancel = nullptr);

// Refuses, before any download, an install root that this user cannot
// replace: it or its parent is not writable, it is a build folder (holds
// CMakeCache.txt), or it lacks bin/ and resources/.
void check_install_root(const std::filesystem::path& root);

// The Content-Length header as a total size: printable ASCII, decimal,
// optionally with a leading "+", no overflow; none otherwise.
std::optional<std::uint64_t> content_length(std::string_view header);

// The download's percentage: received / total × 100, at most 100, cut; 0 without a total.
unsigned progress_percent(std::uint64_t received, std::uint64_t total);

struct InstallHooks {
    std::function<void(unsigned percent)> progress;  // after each part of the body
    std::function<void()> ready;                     // once the body has arrived
};

// Downloads, verifies and unpacks `release` into a staging folder beside
// `root`, then swaps the new tree with `root` in one rename. Any failure
// throws with `root` as it was and no staging folder left; so does a cancel,
// which ends the download at once and stops before the next step.
void install(const UpdaterConfig& config, const Release& release, const std::filesystem::path& root,
             const InstallHooks& hooks, const support::http::CancelToken* cancel = nullptr);

// install_update's work: check again ("No update available"), refuse an
// install root this user cannot replace, then `install`.
void install_latest(const UpdaterConfig& config, const std::filesystem::path& root, const InstallHooks& hooks,
                    const support::http::CancelToken* cancel = nullptr);

}  // namespace vorn::updater
