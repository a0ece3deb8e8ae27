/*
 * Assembles the fixed configuration of the shell in memory. Strict parsers turn text constants
 * into a version and an address and throw std::invalid_argument on bad input, while the title bar
 * parser falls back to a default instead. A constexpr routine paints the window icon pixel by
 * pixel. generated_context draws on all of these and adds the permission tables; its result holds
 * bare pointers to the icon and to the caller's asset table, so that table must outlive the
 * context.
 */
#include "config/application_context.hpp"

#include "config/build_settings.hpp"
#include "platform/window_labels.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace vorn::config {
namespace {

// The whole version text comes along just for the error message. "0" passes and "01" does not; a
// sign, a stray character or a value beyond 64 bits fails in from_chars or leaves characters
// unread, and both cases throw.
std::uint64_t parse_number(std::string_view part, std::string_view whole) {
    if (part.empty() || (part.size() > 1 && part[0] == '0'))
        throw std::invalid_argument("invalid version: " + std::string(whole));
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        throw std::invalid_argument("invalid version: " + std::string(whole));
    return value;
}

bool valid_identifiers(std::string_view s) {
    if (s.empty()) return false;
    std::size_t start = 0;
    // The bound is <= so that a trailing dot is caught: for "rc." start becomes 3, equal to the
    // size, and the empty identifier found there is refused.
    while (start <= s.size()) {
        auto dot = s.find('.', start);
        auto id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
            }))
            return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

// The mark of resources/icons/vorn.png and of the listening animation's first
// "classic" frame, at 32 pixels: a white rounded square with continuous
// corners, a black ring around the centre and a black dot resting at its right.
constexpr WindowIcon draw_icon() {
    WindowIcon px{};
    constexpr int n = static_cast<int>(k_icon_side);
    auto put = [&](int x, int y, std::uint8_t v, std::uint8_t a) {
        auto i = static_cast<std::size_t>((y * n + x) * 4);
        px[i] = px[i + 1] = px[i + 2] = v;
        px[i + 3] = a;
    };
    // In the 256-unit frame the animation is drawn in: pixel centres at 8x + 4.
    auto power5 = [](double t) { return t * t * t * t * t; };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Columns 0 to 31 map to centres 4 to 252, which lie evenly around 128, so the shape
            // comes out symmetric.
            const int cx = 8 * x + 4, cy = 8 * y + 4;
            const double u = (cx > 128 ? cx - 128 : 128 - cx) / 128.0;
            const double v = (cy > 128 ? cy - 128 : 128 - cy) / 128.0;
            // The outline is a superellipse of power five. A corner pixel has u = v = 124/128,
            // whose fifth powers add up to about 1.71, so it turns transparent; the middle of an
            // edge gives about 0.85 and stays white.
            if (power5(u) + power5(v) > 1.0) {
                put(x, y, 0, 0);
                continue;
            }
            put(x, y, 255, 255);
            const int ring = (cx - 128) * (cx - 128) + (cy - 128) * (cy - 128);  // ring 72..90 around the centre
            const int dot = (cx - 193) * (cx - 193) + (cy - 128) * (cy - 128);   // dot of radius 49 at the right
            // Squared distances avoid a square root, which keeps the test in whole numbers. The
            // pixel centred at (196, 132) misses the ring with 4640 against a minimum of 5184, but
            // its dot distance of 25 is well under 2401, so it is black.
            if ((ring <= 90 * 90 && ring >= 72 * 72) || dot <= 49 * 49) put(x, y, 0, 255);
        }
    }
    return px;
}

// Being constexpr, the drawing must succeed at compile time, and the static storage lets callers
// keep its address for the whole run.
constexpr WindowIcon k_icon = draw_icon();

}  // namespace

SemVer parse_semver(std::string_view text) {
    std::string_view rest = text;
    SemVer v;
    // The build part is cut first because it may hold hyphens itself: in "1.0.0+a-b" the hyphen
    // must not start a pre-release. "2.0.0-rc.1+abc" gives build "abc", then pre-release "rc.1",
    // and leaves "2.0.0".
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (!valid_identifiers(v.build)) throw std::invalid_argument("invalid version: " + std::string(text));
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(rest.substr(dash + 1));
        if (!valid_identifiers(v.pre_release)) throw std::invalid_argument("invalid version: " + std::string(text));
        rest = rest.substr(0, dash);
    }
    auto first = rest.find('.');
    auto second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
        throw std::invalid_argument("invalid version: " + std::string(text));
    v.major = parse_number(rest.substr(0, first), text);
    v.minor = parse_number(rest.substr(first + 1, second - first - 1), text);
    v.patch = parse_number(rest.substr(second + 1), text);
    return v;
}

TitleBarStyle parse_title_bar_style(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "transparent") return TitleBarStyle::transparent;
    if (lower == "overlay") return TitleBarStyle::overlay;
    return TitleBarStyle::visible;
}

Url parse_url(std::string_view text) {
    Url url;
    url.text = std::string(text);
    auto sep = text.find("://");
    if (sep == std::string_view::npos) throw std::invalid_argument("invalid URL: " + url.text);
    url.scheme = std::string(text.substr(0, sep));
    if (url.scheme != "http" && url.scheme != "https") throw std::invalid_argument("invalid URL: " + url.text);
    auto rest = text.substr(sep + 3);
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto port = authority.substr(colon + 1);
        int value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535)
            throw std::invalid_argument("invalid URL: " + url.text);
        url.port = value;
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) throw std::invalid_argument("invalid URL: " + url.text);
    url.host = std::string(authority);
    return url;
}

const WindowIcon& default_window_icon() { return k_icon; }

ApplicationContext generated_context(const shell::AssetTable& assets) {
    ApplicationContext c;
    c.product_name = "vorn";
    c.version = k_app_version;
    c.identifier = "com.vorn.app";
    // Reads c.version, so that must be set first; a malformed version constant makes the whole
    // context fail with an exception.
    c.package = PackageInfo{"vorn", parse_semver(c.version), "you", "A Vorn app", "app"};

    auto& w = c.main_window;
    w.label = platform::k_main_window;
    w.url = "index.html";
    w.title = "Vorn";
    w.width = 1200.0;
    w.height = 800.0;
    w.resizable = false;
    w.visible = false;
    w.decorations = false;
    w.transparent = true;
    w.always_on_top = true;
    w.content_protected = true;
    w.focus = true;
    w.center = false;
    c.title_bar_style = parse_title_bar_style("transparent");

    c.dev_url = parse_url(k_dev_server_url);
    c.use_dev_server = k_use_dev_server;
    // Replaces the bundled page set above, and needs dev_url parsed already. The address is parsed
    // even when the development server is off, so it must be valid in either case.
    if (c.use_dev_server) w.url = c.dev_url.text;

    c.plugins = nlohmann::json::object();
    c.plugins["deep-link"] = {{"desktop", {{"schemes", nlohmann::json::array({"vorn"})}}}};
    c.plugins["updater"] = {{"endpoints", nlohmann::json::array({k_updater_endpoint})}, {"pubkey", k_updater_pubkey}};

    c.permissions = build_permission_tables();
    // The same object that default_window_icon returns; the context does not own it.
    c.default_icon = &k_icon;
    c.assets = &assets;
    return c;
}

}  // namespace vorn::config
