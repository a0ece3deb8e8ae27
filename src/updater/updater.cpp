/*
 * Asks the update feed for a newer release and replaces the installed tree with it. resolve_config
 * supplies the feed, the key and the scheme rule; check turns the feed's reply into a Release;
 * install takes that Release through download, signature check, unpacking and the final swap. What
 * install writes before the swap goes into a Staging folder, whose destructor clears up on success
 * and failure alike. One open descriptor carries the package from download to unpacking, so these
 * steps must keep their order.
 */
#include "updater/updater.hpp"

#include "config/build_settings.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/log.hpp"
#include "updater/minisign.hpp"
#include "updater/unpack.hpp"

#include <cstdlib>
#include <limits>
#include <system_error>

namespace vorn::updater {
namespace {

namespace fs = std::filesystem;
namespace http = support::http;
using namespace std::chrono_literals;

auto log() { return support::logger("vorn::updater"); }

// An empty variable counts as unset, so `VORN_UPDATER_PUBKEY_DEV=` leaves the built-in key in
// place.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

void require_scheme(const std::string& url, bool allow_http, const char* what) {
    if (url.starts_with("https://")) return;
    if (allow_http && url.starts_with("http://")) return;
    throw UpdateError(std::string("The update ") + what + " address must use https");
}

std::string too_large_text() { return "Update package exceeds " + std::to_string(k_max_package_bytes) + " bytes"; }

// A folder beside the install root, private to this user, removed with all
// it holds when the install ends, however it ends.
class Staging {
public:
    explicit Staging(const fs::path& beside) {
        try {
            m_path = support::make_private_folder(beside, ".vorn-update-");
        } catch (const std::system_error& e) {
            throw UpdateError("Cannot create the update staging folder: " + e.code().message());
        }
    }
    // After a successful install this deletes the old installed tree, which the swap has moved in
    // here. The error_code form matters: an exception leaving a destructor ends the process, so a
    // failed removal is logged instead.
    ~Staging() {
        m_package.reset();
        std::error_code ec;
        fs::remove_all(m_path, ec);
        if (ec) log()->warn("cannot remove the update staging folder {}: {}", m_path.string(), ec.message());
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& path() const { return m_path; }
    // Staging keeps ownership of the descriptor: callers borrow the number and must not close it
    // or use it once the Staging object is gone. It is opened readable because install verifies
    // and unpacks through it after the download.
    int open_package() {
        try {
            m_package = support::create_new_file(m_path / "package.tar.gz", 0600, /*readable=*/true);
        } catch (const std::system_error& e) {
            throw UpdateError("Cannot create the update package file: " + e.code().message());
        }
        return m_package.get();
    }

private:
    fs::path m_path;
    support::UniqueFd m_package;
};

void write_all(int fd, std::string_view bytes) {
    try {
        support::write_all(fd, bytes);
    } catch (const std::system_error& e) {
        throw UpdateError("Update download failed: " + e.code().message());
    }
}

void download(const UpdaterConfig& config, const Release& release, int fd, const InstallHooks& hooks,
              const http::CancelToken* cancel) {
    http::Request request;
    request.url = release.url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.follow_redirects = true;
    request.https_only = !config.allow_http;
    request.connect_timeout = 30s;
    request.stall_timeout = 30s;
    // `total` stays 0 when the server gives no readable length; progress then reports 0, and the
    // size limit rests on the count in on_chunk.
    std::uint64_t total = 0, received = 0;
    auto on_head = [&](long status, const http::Headers& headers) {
        if (status < 200 || status > 299)
            throw UpdateError("Download request failed with status: " + std::to_string(status));
        for (const auto& [name, value] : headers)
            if (name == "content-length") {
                total = content_length(value).value_or(0);
                break;
            }
        if (total > k_max_package_bytes) throw UpdateError(too_large_text());
    };
    auto on_chunk = [&](std::string_view chunk) {
        // Written as a subtraction, which cannot wrap because `received` never passes the limit.
        // With 268435000 bytes stored, 456 are left of 268435456, so a chunk of 457 is refused
        // before any of it reaches the file.
        if (chunk.size() > k_max_package_bytes - received) throw UpdateError(too_large_text());
        write_all(fd, chunk);
        received += chunk.size();
        if (hooks.progress) hooks.progress(progress_percent(received, total));
    };
    try {
        http::perform_streamed(request, on_head, on_chunk, cancel);
    } catch (const UpdateError&) {
        throw;
    } catch (const http::HttpError& e) {
        throw UpdateError(std::string("Update download failed: ") + e.what());
    }
}

void stop_if_cancelled(const http::CancelToken* cancel) {
    if (cancel != nullptr && cancel->cancelled()) throw UpdateError("Update cancelled");
}

}  // namespace

UpdaterConfig resolve_config() {
    UpdaterConfig c;
    c.current_version = config::k_app_version;
    c.endpoint = config::k_updater_endpoint;
    c.pubkey = config::k_updater_pubkey;
    if (const char* endpoint = env("VORN_UPDATER_ENDPOINT_DEV")) {
        c.endpoint = endpoint;
        c.allow_http = true;
        log()->info("update feed from VORN_UPDATER_ENDPOINT_DEV: {}", c.endpoint);
    }
    if (const char* key = env("VORN_UPDATER_PUBKEY_DEV")) {
        c.pubkey = key;
        log()->info("update key from VORN_UPDATER_PUBKEY_DEV");
    }
    return c;
}

std::optional<std::uint64_t> content_length(std::string_view header) {
    for (unsigned char c : header)
        if (c < 0x20 || c > 0x7E) return std::nullopt;
    if (!header.empty() && header.front() == '+') header.remove_prefix(1);
    if (header.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : header) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit against the 64-bit limit without computing it. For
        // 18446744073709551615 the last step compares 1844674407370955161 with an equal bound and
        // passes; a final 6 lowers the bound to 1844674407370955160, and the header is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Rounds down, so 100 appears only once the announced size has arrived: 199 of 200 bytes gives 99.
unsigned progress_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return 0;
    if (received >= total) return 100;
    // received < total <= 2^64: the product fits in 128 bits.
    return static_cast<unsigned>(static_cast<unsigned __int128>(received) * 100 / total);
}

std::optional<Release> check(const UpdaterConfig& config, const http::CancelToken* cancel) {
    const std::string url = expand_placeholders(config.endpoint, config.current_version);
    require_scheme(url, config.allow_http, "feed");
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.follow_redirects = true;
    request.https_only = !config.allow_http;
    request.timeout = 15s;
    long status = 0;
    std::string body;
    try {
        http::perform_streamed(
            request,
            [&](long s, const http::Headers&) {
                status = s;
                if (s != 204 && (s < 200 || s > 299))
                    throw UpdateError("Update feed request failed with status: " + std::to_string(s));
            },
            [&](std::string_view chunk) {
                if (body.size() + chunk.size() > k_max_manifest_bytes) throw ManifestError("larger than 1 MiB");
                body.append(chunk);
            },
            cancel);
    } catch (const UpdateError&) {
        throw;
    } catch (const ManifestError&) {
        throw;
    } catch (const http::HttpError& e) {
        // The transfer's own text names the address and the library's words:
        // kept for the log, while the user reads what happened.
        log()->warn("update feed request failed: {}", e.what());
        throw UpdateError(k_feed_unreachable);
    }
    // A 204 reply has no body to parse, so it must leave before parse_manifest. Any other reply is
    // parsed before versions are compared, so a malformed manifest is an error even for an
    // up-to-date copy.
    if (status == 204) return std::nullopt;
    Release release = parse_manifest(body, platform_key());
    if (compare_versions(release.version, config.current_version) <= 0) return std::nullopt;
    return release;
}

void check_install_root(const fs::path& root) {
    std::error_code ec;
    // The error_code forms answer false for a missing bin or resources folder instead of throwing.
    // The parent must be writable because the staging folder is made there and the swap renames an
    // entry in it. has_relative_path refuses a bare "/".
    const bool usable = fs::is_directory(root / "bin", ec) && fs::is_directory(root / "resources", ec) &&
                        !fs::exists(root / "CMakeCache.txt", ec) && support::can_write(root) &&
                        support::can_write(root.parent_path()) && root.has_relative_path();
    if (!usable)
        throw UpdateError("Vorn cannot update itself in " + root.string() +
                          ": install the new version the way this copy was installed");
}

void install(const UpdaterConfig& config, const Release& release, const fs::path& root, const InstallHooks& hooks,
             const http::CancelToken* cancel) {
    // The address, key and signature are read first, so a malformed one fails before anything is
    // created on disk or downloaded.
    require_scheme(release.url, config.allow_http, "package");
    const PublicKey key = parse_public_key(config.pubkey);
    const Signature signature = parse_signature(release.signature);

    // A rename cannot cross filesystems, so the new tree is built next to `root` and not in a
    // general temporary folder.
    Staging staging(root.parent_path());
    const int fd = staging.open_package();
    download(config, release, fd, hooks, cancel);
    stop_if_cancelled(cancel);
    if (hooks.ready) hooks.ready();

    // The bytes checked are the bytes unpacked: both read through `fd`.
    const std::string comment = verify_file(fd, key, signature);
    // A valid signature shows who signed the file, not which release it is: a genuine 1.0 package
    // listed in the feed as 2.0 would pass verify_file. The trusted comment is covered by the
    // signature, so its version can be held against the feed's.
    if (!trusted_comment_names_version(comment, release.version))
        throw UpdateError("Update package version does not match the update feed");

    const fs::path fresh = staging.path() / "new";
    try {
        // The staging folder is new: nothing of this name can be in it.
        if (!support::make_folder(fresh, 0755)) throw std::system_error(std::make_error_code(std::errc::file_exists));
    } catch (const std::system_error& e) {
        throw UpdateError("Cannot unpack the update: " + e.code().message());
    }
    stop_if_cancelled(cancel);
    unpack_package(fd, fresh);
    stop_if_cancelled(cancel);
    // The new tree takes the installed root's own modes.
    std::error_code modes_error;
    const fs::file_status installed = fs::status(root, modes_error);
    // Best effort: if the modes cannot be read or set, the install goes on with 0755. Just the top
    // folder is changed, not what was unpacked inside it.
    if (!modes_error) fs::permissions(fresh, installed.permissions() & fs::perms::mask, modes_error);

    // The one step that changes `root`, and cancellation is not looked at after it. From here on
    // `fresh` names the old tree.
    try {
        support::exchange_paths(fresh, root);
    } catch (const std::system_error& e) {
        throw UpdateError("Cannot replace the installed copy: " + e.code().message());
    }
    log()->info("update {} installed in {}", release.version, root.string());
    // The staging folder now holds the old tree and goes with it.
}

void install_latest(const UpdaterConfig& config, const fs::path& root, const InstallHooks& hooks,
                    const http::CancelToken* cancel) {
    const auto release = check(config, cancel);
    if (!release) throw UpdateError("No update available");
    // Tested after the feed, so "No update available" wins over an unusable root, but still before
    // the download starts.
    check_install_root(root);
    install(config, *release, root, hooks, cancel);
}

}  // namespace vorn::updater
