#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::updater {

inline constexpr std::size_t k_max_manifest_bytes = 1 << 20;

// The release a feed offers for this platform.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

class ManifestError : public std::runtime_error {
public:
    explicit ManifestError(const std::string& reason) : std::runtime_error("Invalid update manifest: " + reason) {}
};

// "linux-x86_64": the feed's key for this system and processor.
std::string platform_key();
// The processor as uname names it ("x86_64").
std::string machine_name();

// The feed address with {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}} replaced.
std::string expand_placeholders(std::string_view address, std::string_view current_version);

// Reads a manifest for `platform`; throws ManifestError.
Release parse_manifest(std::string_view body, std::string_view platform);

// Semantic-version precedence (build metadata ignored): <0, 0, >0.
// Throws std::invalid_argument on a text that is no version.
int compare_versions(std::string_view a, std::string_view b);

// An RFC 3339 date-time ("2026-01-31T12:00:00Z", "...+02:00", fractions allowed).
bool is_rfc3339(std::string_view text);

}  // namespace vorn::updater
