/*
 * Runs the whole core on the headless desktop inside a temporary home, sends it the restart
 * command as a page message, and checks the loop's exit status, the reply and the program path
 * that the platform recorded. The root lives in an inner block, so it is gone before the results
 * are read and the home is removed.
 */
#include "app/app_root.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "shell/assets/asset_table.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vorn::app {
namespace {

// "plugin:process|restart" ends the loop and asks for this copy's program
// (the resources folder's parent, bin/vorn) with the exit work done; the
// headless desktop only records it.
TEST(Restart, EndsTheLoopAndNamesThisCopysProgram) {
    char pattern[] = "/tmp/vorn-restart-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        std::filesystem::create_directories(home / name);
        // Replaces the umask-dependent mode with 0700, which the XDG rules require of
        // XDG_RUNTIME_DIR.
        std::filesystem::permissions(home / name, std::filesystem::perms::owner_all);
        ::setenv(name, (home / name).c_str(), 1);
    }
    const auto copy = home / "apps" / "vorn";
    std::filesystem::create_directories(copy / "resources");
    static const shell::AssetTable no_assets{shell::AssetTableData{}};
    platform::headless::HeadlessPlatform platform;
    std::string answer;
    {
        AppRoot root(platform, no_assets, {"vorn", "--flag"}, AppPaths{home / "data", copy / "resources"});
        const int status = root.run([&] {
            root.shell().on_page_message(platform::k_main_window, R"({"cmd":"plugin:process|restart","args":{}})",
                                         [&](std::string reply) { answer = std::move(reply); });
        });
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(answer, R"({"ok":null})");
    ASSERT_TRUE(platform.restart_program());
    // canonical needs an existing path, and bin/vorn is never created here, so only the copy's
    // folder is resolved and the rest is appended.
    EXPECT_EQ(*platform.restart_program(), std::filesystem::canonical(copy) / "bin" / "vorn");
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace vorn::app
