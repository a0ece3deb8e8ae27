// make_asset_fixture <dir>: writes the fixture front-end into <dir>.

#include "asset_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_asset_fixture <dir>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Deletes the whole target directory first, so a file dropped from the fixture cannot linger
    // beside the new ones. Pass a directory that holds nothing else.
    std::filesystem::remove_all(root);
    for (const auto& file : vorn::shell::test::asset_fixture_files()) {
        const std::filesystem::path path = root / file.path;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps "\n" and the PNG bytes exactly as the tests expect them.
        std::ofstream out(path, std::ios::binary);
        out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        if (!out) {
            std::cerr << "make_asset_fixture: cannot write " << path << '\n';
            return 1;
        }
    }
    return 0;
}
