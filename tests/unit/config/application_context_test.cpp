/*
 * Checks the application's built-in configuration and the small parsers around it. Versions and
 * addresses are parsed strictly and throw std::invalid_argument, whereas an unknown title bar
 * style quietly becomes the default. The context tests pin the values of the generated
 * configuration, so a deliberate change there has to be repeated here. The icon test samples
 * single pixels instead of comparing the whole image.
 */
#include "config/application_context.hpp"

#include "platform/window_labels.hpp"
#include "shell/assets/asset_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::config {
namespace {

// An empty table is enough, because the context tests look at window, version and plugin values
// and not at assets.
const shell::AssetTable k_no_assets{shell::AssetTableData{}};

TEST(SemVer, ParsesStrictVersionsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The refused texts each break one rule: a missing part, a leading zero, an empty part after
    // "-" or "+", a letter in a number, an empty identifier between two dots, and a leading space,
    // which is not trimmed.
    const Case cases[] = {
        {"1.3.4", true},         {"0.0.0", true},     {"10.20.30-rc.1+build.5", true},
        {"1.2", false},          {"01.2.3", false},   {"1.2.3-", false},
        {"1.2.3+", false},       {"1.2.x", false},    {"", false},
        {"1.2.3-rc..1", false},  {" 1.2.3", false},
    };
    for (const auto& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(parse_semver(c.text)) << c.text;
        } else {
            EXPECT_THROW(parse_semver(c.text), std::invalid_argument) << c.text;
        }
    }
    // The separators "-" and "+" belong to neither part: pre_release is "rc.1" and build is
    // "build.5".
    auto v = parse_semver("10.20.30-rc.1+build.5");
    EXPECT_EQ(v.major, 10u);
    EXPECT_EQ(v.minor, 20u);
    EXPECT_EQ(v.patch, 30u);
    EXPECT_EQ(v.pre_release, "rc.1");
    EXPECT_EQ(v.build, "build.5");
}

TEST(TitleBarStyle, MatchesCaseInsensitivelyAndDefaultsToVisible) {
    EXPECT_EQ(parse_title_bar_style("transparent"), TitleBarStyle::transparent);
    EXPECT_EQ(parse_title_bar_style("Transparent"), TitleBarStyle::transparent);
    EXPECT_EQ(parse_title_bar_style("OVERLAY"), TitleBarStyle::overlay);
    EXPECT_EQ(parse_title_bar_style("visible"), TitleBarStyle::visible);
    EXPECT_EQ(parse_title_bar_style("hidden"), TitleBarStyle::visible);
    EXPECT_EQ(parse_title_bar_style(""), TitleBarStyle::visible);
}

TEST(Url, ParsesTheDevServerAndRefusesMalformedAddresses) {
    auto u = parse_url("http://localhost:5173/");
    EXPECT_EQ(u.scheme, "http");
    EXPECT_EQ(u.host, "localhost");
    EXPECT_EQ(u.port, 5173);
    EXPECT_EQ(u.path, "/");
    // In order: no http scheme, a scheme that is not accepted, an empty host, port 0, a port above
    // 65535, and a port with a letter in it. A parser that stopped at the first non-digit would
    // wrongly take the last one as port 8.
    for (const char* bad : {"localhost:5173", "ftp://x/", "http://:80/", "http://h:0/", "http://h:99999/", "http://h:8a/"})
        EXPECT_THROW(parse_url(bad), std::invalid_argument) << bad;
}

TEST(GeneratedContext, DeclaresTheHiddenFramelessMainWindow) {
    const auto c = generated_context(k_no_assets);
    EXPECT_EQ(c.product_name, "vorn");
    EXPECT_EQ(c.version, "1.3.4");
    EXPECT_EQ(c.identifier, "com.vorn.app");
    // The version is held both as text and in parsed form, and the two must agree. The chat tests
    // expect the same 1.3.4 in their x-app-client header, so a new version touches them as well.
    EXPECT_EQ(c.package.version.minor, 3u);
    const auto& w = c.main_window;
    EXPECT_EQ(w.label, platform::k_main_window);
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Vorn");
    EXPECT_EQ(w.width, 1200.0);
    EXPECT_EQ(w.height, 800.0);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_TRUE(w.content_protected);
    EXPECT_FALSE(w.center);
    EXPECT_EQ(c.title_bar_style, TitleBarStyle::transparent);
}

TEST(GeneratedContext, PluginConfigurationHasOnlyTheVornSchemeAndTheUpdateFeed) {
    const auto c = generated_context(k_no_assets);
    EXPECT_EQ(c.plugins.size(), 2u);
    // The context is const, and operator[] on a const json requires the key to exist; it does not
    // insert a null as the non-const one does.
    EXPECT_EQ(c.plugins["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"vorn"}));
    const auto& updater = c.plugins["updater"];
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    const auto endpoint = updater["endpoints"][0].get<std::string>();
    // rfind with position 0 can match at the very start only, so this tests for a prefix.
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
    EXPECT_TRUE(endpoint.ends_with("/latest.json"));
    const auto key = updater["pubkey"].get<std::string>();
    // 152 is a multiple of 4, as padded base64 requires. The length and the alphabet are checked
    // here, not what the key decodes to.
    EXPECT_EQ(key.size(), 152u);
    EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
}

TEST(DefaultIcon, IsAWhiteRoundedSquareWithABlackMark) {
    const auto& icon = default_window_icon();
    // 32 by 32 pixels with 4 bytes each make 4096 bytes. This has to stop the test on failure,
    // because the lambdas below index without a bounds check.
    ASSERT_EQ(icon.size(), 4096u);
    // Pixels are stored row by row with alpha as the fourth byte: (16, 1) is pixel 1 * 32 + 16 =
    // 48, so its alpha is at 48 * 4 + 3 = 195.
    auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    // Reads the first colour byte alone; the other two are not compared.
    auto grey = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 32 + x) * 4)]; };
    EXPECT_EQ(alpha(0, 0), 0);    // curved corners are transparent
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 1), 255);  // the square's edge is opaque
    EXPECT_EQ(grey(16, 1), 255);   // and white
    EXPECT_EQ(grey(21, 16), 0);    // the disc is solid black
    EXPECT_EQ(grey(13, 16), 255);  // the ring's hole is white
    EXPECT_EQ(grey(5, 16), 0);     // the ring's left side is black
}

}  // namespace
}  // namespace vorn::config
