/*
 * Turns the text of an update feed into a checked Release and supplies the version ordering and
 * address expansion that go with it. parse_manifest works from the outside in: size, JSON shape,
 * the shared version, notes and date, then the address and signature of one platform. The first
 * rule broken ends it with a ManifestError, so a returned Release has a parseable version and, if
 * dated, a well-formed date. The functions keep no state between calls.
 */
#include "updater/manifest.hpp"

#include "config/application_context.hpp"
#include "support/strict_json.hpp"
#include "support/system.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace vorn::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not expanded again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Yields one part more than there are dots, empty parts included: "rc.1" gives "rc" and "1". The
// parts are views into the argument, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

int compare_identifiers(std::string_view a, std::string_view b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // Numbers are compared as text, so their size cannot overflow an integer. The longer one
        // is larger, which puts "9" before "10"; equal lengths compare digit by digit.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros in a valid version
        return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
    }
    if (na != nb) return na ? -1 : 1;  // numeric identifiers come first
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string required_string(const nlohmann::json& object, const char* name, const char* where) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) throw ManifestError(std::string("missing \"") + name + "\" " + where);
    if (!it->is_string()) throw ManifestError(std::string("\"") + name + "\" must be a string");
    return it->get<std::string>();
}

std::optional<std::string> optional_string(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ManifestError(std::string("\"") + name + "\" must be a string");
    return it->get<std::string>();
}

// Reads exactly n decimal digits at a position and tests the value against an inclusive range. A
// text too short for them gives false, so callers need no length check for the digits themselves.
// The value is stored before the range test.
bool digits_in_range(std::string_view s, std::size_t at, std::size_t n, int low, int high, int* out = nullptr) {
    if (at + n > s.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (out != nullptr) *out = value;
    return value >= low && value <= high;
}

}  // namespace

std::string machine_name() { return support::machine_name(); }

std::string platform_key() { return "linux-" + machine_name(); }

std::string expand_placeholders(std::string_view address, std::string_view current_version) {
    std::string out(address);
    replace_all(out, "{{current_version}}", current_version);
    replace_all(out, "{{target}}", "linux");
    replace_all(out, "{{arch}}", machine_name());
    replace_all(out, "{{bundle_type}}", "tarball");
    return out;
}

int compare_versions(std::string_view a, std::string_view b) {
    const auto va = config::parse_semver(a), vb = config::parse_semver(b);
    for (auto [x, y] : {std::pair{va.major, vb.major}, {va.minor, vb.minor}, {va.patch, vb.patch}})
        if (x != y) return x < y ? -1 : 1;
    // A pre-release comes before its release.
    if (va.pre_release.empty() || vb.pre_release.empty()) {
        // With both empty the versions are equal. Otherwise the one without a pre-release wins:
        // 1.0.0 against 1.0.0-rc.1 gives 1.
        if (va.pre_release.empty() == vb.pre_release.empty()) return 0;
        return va.pre_release.empty() ? 1 : -1;
    }
    const auto pa = split_dots(va.pre_release), pb = split_dots(vb.pre_release);
    for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i)
        if (int c = compare_identifiers(pa[i], pb[i]); c != 0) return c;
    // All shared identifiers matched, so the longer list ranks higher: "alpha" comes before
    // "alpha.1".
    if (pa.size() == pb.size()) return 0;
    return pa.size() < pb.size() ? -1 : 1;
}

bool is_rfc3339(std::string_view s) {
    // date
    int year = 0, month = 0, day = 0;
    // The length test must come before the first direct index. Twenty characters is the shortest
    // valid form, as in "2026-01-31T12:00:00Z", and it covers every fixed position read below, up
    // to the seconds.
    if (!digits_in_range(s, 0, 4, 0, 9999, &year) || s.size() < 20 || s[4] != '-' ||
        !digits_in_range(s, 5, 2, 1, 12, &month) || s[7] != '-' || !digits_in_range(s, 8, 2, 1, 31, &day))
        return false;
    // February is listed with 29 days, and the leap-year test then refuses the 29th in common
    // years: 2024-02-29 passes, 2023-02-29 and 1900-02-29 do not.
    static constexpr int k_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > k_days[month - 1] || (month == 2 && day == 29 && !leap)) return false;
    // time
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
    // Second 60 is accepted because the format allows leap seconds.
    if (!digits_in_range(s, 11, 2, 0, 23) || s[13] != ':' || !digits_in_range(s, 14, 2, 0, 59) || s[16] != ':' ||
        !digits_in_range(s, 17, 2, 0, 60))
        return false;
    std::size_t at = 19;
    if (at < s.size() && s[at] == '.') {
        const std::size_t start = ++at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
        // A point needs at least one digit after it.
        if (at == start) return false;
    }
    // offset
    if (at + 1 == s.size() && (s[at] == 'Z' || s[at] == 'z')) return true;
    // A numeric offset is exactly six characters, such as "+02:00". The length test also refuses a
    // text that ends without an offset, before s[at] is read.
    if (at + 6 != s.size() || (s[at] != '+' && s[at] != '-')) return false;
    return digits_in_range(s, at + 1, 2, 0, 23) && s[at + 3] == ':' && digits_in_range(s, at + 4, 2, 0, 59);
}

Release parse_manifest(std::string_view body, std::string_view platform) {
    // Checked before parsing, so an oversized body costs no parsing work.
    if (body.size() > k_max_manifest_bytes) throw ManifestError("larger than 1 MiB");
    nlohmann::json manifest;
    try {
        // A key named twice is refused, as by every other reader of ours.
        manifest = support::parse_strict_json(body);
    } catch (const std::exception& e) {
        throw ManifestError(std::string("not JSON: ") + e.what());
    }
    if (!manifest.is_object()) throw ManifestError("not a JSON object");
    Release release;
    release.version = required_string(manifest, "version", "in the manifest");
    try {
        // Parsed only to validate it; the result is dropped and the original text is kept in the
        // release.
        config::parse_semver(release.version);
    } catch (const std::invalid_argument&) {
        throw ManifestError("\"version\" is not a semantic version");
    }
    release.notes = optional_string(manifest, "notes");
    release.pub_date = optional_string(manifest, "pub_date");
    if (release.pub_date && !is_rfc3339(*release.pub_date)) throw ManifestError("\"pub_date\" is not an RFC 3339 date-time");

    // Without "platforms", or with it null, the address and signature are read from the top level.
    // Once "platforms" is present, only the matching entry counts: a missing platform is an error,
    // and top-level values are no fallback.
    const nlohmann::json* entry = &manifest;
    if (auto it = manifest.find("platforms"); it != manifest.end() && !it->is_null()) {
        if (!it->is_object()) throw ManifestError("\"platforms\" must be an object");
        auto found = it->find(std::string(platform));
        if (found == it->end()) throw ManifestError("no entry for platform " + std::string(platform));
        if (!found->is_object()) throw ManifestError("the entry for " + std::string(platform) + " must be an object");
        entry = &*found;
    }
    release.url = required_string(*entry, "url", "in the platform entry");
    release.signature = required_string(*entry, "signature", "in the platform entry");
    return release;
}

}  // namespace vorn::updater
