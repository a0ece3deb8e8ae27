#pragma once

// The small front-end that asset_table_test embeds: make_asset_fixture writes
// these files at build time and the tests compare the table against them.

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::shell::test {

struct FixtureFile {
    std::string path;  // relative, "/" separated
    std::string bytes;
};

// A PNG signature followed by pseudo-random bytes, which Brotli cannot shrink.
inline std::string noise_png() {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    std::uint64_t state = 0x5eed;
    while (bytes.size() < 16 * 1024) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(z >> (8 * i)));
    }
    return bytes;
}

inline std::vector<FixtureFile> asset_fixture_files() {
    return {
        {"index.html",
         "<!doctype html>\n<html><head>"
         "<script type=\"module\" src=\"./assets/main-abc12345.js\"></script>"
         "<link rel=\"stylesheet\" href=\"./assets/main-x.css\"></head>"
         "<body><div id=\"root\"></div></body></html>\n"},
        {"assets/main-abc12345.js", "import './chunk.js';\nconsole.log(\"main\");\n"},
        {"assets/main-abc12345.js.map", "{\"version\":3,\"sources\":[]}\n"},
        {"assets/main-x.css", "body { margin: 0; }\n"},
        {"sw.js", "self.addEventListener('install', () => {});\n"},
        {"a b.txt", "spaces in the name\n"},
        {"\xEF\xBF\xBD.txt", "named after U+FFFD\n"},
        {"dir/index.html", "<!doctype html><title>dir</title>\n"},
        {"empty.txt", ""},
        {"images/noise.png", noise_png()},
    };
}

}  // namespace vorn::shell::test
