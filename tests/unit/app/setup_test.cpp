/*
 * Runs setup_application on a headless desktop with a temporary data folder, then reads back the
 * state registry, the database files and the recorded window calls. Part of the setup work is
 * posted to the main thread, so the tests call run_pending before they expect windows to be shown.
 * The tests in which setup succeeds create "main" first. The last test needs no setup and checks
 * the registry's own rule about lookups.
 */
#include "app/setup.hpp"

#include "core/app.hpp"
#include "notes/notes_db.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "windows/dock_state.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace vorn::app {
namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vorn-setup-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() {
        // Removing the contents needs write and search rights on the folder, so they are restored
        // first.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(path);
    }
};

// tmp is declared first because the app's data path is built from it; it is also destroyed last,
// so the folder outlives the app and its databases.
struct SetupFixture : ::testing::Test {
    TempDir tmp;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{tmp.path / "data" / "com.vorn.app", {}}};

    // The usage sender started by the setup step looks up its state: stop it
    // before the app and its states go away.
    ~SetupFixture() override { runtime.shutdown(); }
};

TEST_F(SetupFixture, RegistersTheStatesInOrderAndOpensTheDatabases) {
    auto main = platform::window_options(platform::k_main_window);
    main.visible = false;
    platform.windows().create(main);
    setup_application(app);
    auto order = app.states().order();
    // With fewer than 18 states, resize would pad the list with empty names and the comparison
    // below would still fail.
    order.resize(18);  // later states (window handlers, close flags) follow the shared ones
    EXPECT_EQ(order,
              (std::vector<std::string>{"AudioCheckState", "ReadingFollowState", "TrainingSpeechState",
                                        "CursorPrivateState", "RealtimeState", "ListenContextStore",
                                        "ScreenWatchState", "AuthTokenCache", "DeepLinkCodeGuard", "NotesDb",
                                        "ResumeDb", "ConversationsDb", "UsageOutbox", "DockState", "HudDragState",
                                        "OverlayMemory", "ShortcutMap", "HideState"}));
    for (const char* file : {"notes.db", "resume.db", "conversations.db", "usage-outbox.db"})
        EXPECT_TRUE(std::filesystem::exists(app.paths().data_dir / file)) << file;
    // "main" is shown by work posted during setup, which runs after it.
    EXPECT_FALSE(platform.windows().window(platform::k_main_window)->visible);
    platform.main_thread().run_pending();
    EXPECT_TRUE(platform.windows().window(platform::k_main_window)->visible);
    EXPECT_FALSE(platform.windows().exists("notch")) << "the default screen has no notch, as on X11";
}

TEST_F(SetupFixture, BuildsTheNotchPanelOnAScreenThatReportsANotch) {
    platform::Monitor built_in;
    built_in.size = built_in.work_size = {1728, 1117};
    built_in.safe_area_top = 38;
    // The side areas leave 1728 - 2 * 790 = 148 for the notch, whose centre is at 790 + 74 = 864.
    // The panel's left edge is expected 200 before that, at 664.
    built_in.auxiliary_top_left_width = built_in.auxiliary_top_right_width = 790;
    platform.windows().set_monitors({built_in});
    platform.windows().create(platform::window_options(platform::k_main_window));
    setup_application(app);
    platform.main_thread().run_pending();
    auto notch = platform.windows().window("notch");
    ASSERT_TRUE(notch);
    EXPECT_EQ(notch->position, (platform::Point{664, 0}));  // 790 + 148 / 2 - 200
    EXPECT_TRUE(notch->visible && notch->ignore_cursor_events);
}

TEST_F(SetupFixture, MainTakesTheStoredTaskbarPresenceAndTheStoredIconComesLast) {
    // ofstream does not create folders, so the data folder is made here, before setup reads the
    // settings from it.
    std::filesystem::create_directories(app.paths().data_dir);
    std::ofstream(app.paths().data_dir / "vorn-settings.json") << R"({"macDockAppearance":{"visible":false,"iconStyle":"night"}})";
    auto main = platform::window_options(platform::k_main_window);
    main.visible = false;
    platform.windows().create(main);
    setup_application(app);
    // While "main" is prepared: transparent, a panel, then out of the taskbar.
    auto calls = platform.windows().calls();
    const auto panel = std::find(calls.begin(), calls.end(), "make_floating_panel main");
    ASSERT_NE(panel, calls.end());
    // Guards the dereference below, which then shows that no other window call comes between the
    // two.
    ASSERT_NE(panel + 1, calls.end());
    EXPECT_EQ(*(panel + 1), "set_taskbar_presence false");
    EXPECT_FALSE(platform.windows().window(platform::k_main_window)->in_taskbar);
    // After the step: main shown, then the stored record's icon, last.
    platform.main_thread().run_pending();
    // calls is a copy, so what run_pending recorded appears only when it is read again. The
    // taskbar presence is expected a second time, after the window is shown.
    calls = platform.windows().calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"show main", "set_taskbar_presence false", "set_app_icon 256x256"}));
}

TEST_F(SetupFixture, AnUnusableDataFolderStopsSetupBeforeAnyDatabaseState) {
    // A file where the data folder's parent should be: no user, root included, can create it.
    std::ofstream(tmp.path / "data") << "not a folder";
    // Setup stops midway: states registered before the database step stay, while NotesDb and
    // DockState, which come later in the order checked above, are missing.
    EXPECT_THROW(setup_application(app), std::runtime_error);
    EXPECT_TRUE(app.states().has<realtime::RealtimeState>());
    EXPECT_FALSE(app.states().has<notes::NotesDb>());
    EXPECT_FALSE(app.states().has<windows::DockState>());
}

TEST(StateRegistryDeathTest, ALookupBeforeRegistrationAbortsNamingTheType) {
    // The threadsafe style runs the test binary again for the dying child instead of continuing
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StateRegistry states;
    EXPECT_DEATH(states.state<windows::DockState>(), "DockState");
}

}  // namespace
}  // namespace vorn::app
