/*
 * Checks how the Dock commands read, merge, save and show the preferences record. Most tests plant
 * a record, send a command through DockEnv, then compare the answer with the stored record and the
 * calls the headless windows recorded. An update reads the stored record, applies the change,
 * shows the result on the windows and then saves it. Each failure test therefore checks both
 * sides: the record stays as it was, and windows already changed are put back.
 */
#include "dock_preferences/dock_preferences.hpp"

#include "dock_fixture.hpp"
#include "dock_preferences/dock_animation.hpp"
#include "platform/window_labels.hpp"
#include "support/base64.hpp"

#include <stdexcept>

namespace vorn::dock_preferences {
namespace {

using namespace testing;

// Answers are compared as text, so the order of the keys counts as well as their values.
const char* const k_defaults = R"({"visible":true,"iconPng":null,"iconStyle":"classic","animateListen":true})";

// The calls made after the fixture's windows were created.
std::vector<std::string> changes(DockEnv& env) {
    auto calls = env.platform.windows().calls();
    // DockEnv's constructor creates two windows, and their two calls come first in the log.
    // Creating another window there means raising this number.
    calls.erase(calls.begin(), calls.begin() + 2);
    return calls;
}

// Valid icon text for planting in a record. It is 8 x 4, so an update that scaled a stored icon
// again would change the text and be noticed.
std::string custom_icon_text() { return support::base64_encode(encode_png(solid(8, 4, 4))); }

// Missing keys take their defaults and unknown keys are dropped. A value of the wrong type fails
// the whole read, with a text that names the key.
TEST(DockPreferencesReading, StoredValuesAsTheCommandReadsThem) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // nothing: no key
        std::string answer;                 // JSON, or "err:" and the reader's text
    };
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, k_defaults},
        {"an extra key, no animateListen", R"({"visible":false,"scale":2,"iconStyle":"night"})",
         R"({"visible":false,"iconPng":null,"iconStyle":"night","animateListen":true})"},
        {"iconPng null", R"({"iconPng":null,"animateListen":false})",
         R"({"visible":true,"iconPng":null,"iconStyle":"classic","animateListen":false})"},
        {"an unknown style is kept as stored", R"({"iconStyle":"Night"})",
         R"({"visible":true,"iconPng":null,"iconStyle":"Night","animateListen":true})"},
        {"visible as a string", R"({"visible":"yes"})",
         R"(err:invalid type: string "yes", expected a boolean at `visible`)"},
        {"iconPng as a number", R"({"iconPng":5})", "err:invalid type: integer `5`, expected a string at `iconPng`"},
        {"a key given twice", R"({"visible":true,"visible":false})", "err:duplicate field `visible`"},
        {"a string for the record", R"("classic")", R"(err:invalid type: string "classic", expected struct DockPreferences)"},
        {"null for the record", "null", "err:invalid type: null, expected struct DockPreferences"},
        {"a boolean for the record", "false", "err:invalid type: boolean `false`, expected struct DockPreferences"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DockEnv env(dir.path);
        // Without a stored value no settings file is written, so the first case also covers a
        // first start in an empty folder.
        if (c.stored) env.store(*c.stored);
        EXPECT_EQ(env.call("get_dock_preferences"), c.answer);
    }
}

// Each case starts from a record in the file and expects one complete record in three places: the
// answer, the store and the file.
TEST(DockPreferencesUpdate, MergesOneChangeIntoTheStoredRecord) {
    struct Case {
        const char* name;
        std::string stored;
        nlohmann::json args;
        std::string answer;  // as stored and answered
    };
    const std::string icon = custom_icon_text();
    const std::string with_icon =
        R"({"visible":true,"iconPng":")" + icon + R"(","iconStyle":"classic","animateListen":true})";
    // A key that is absent or null leaves the stored value alone, and resetIcon acts only when
    // true. In the last case the stored "Night" is no known style, yet the update succeeds,
    // because the new style replaces it before the icon is shown.
    const std::vector<Case> cases{
        {"visible", k_defaults, {{"visible", false}},
         R"({"visible":false,"iconPng":null,"iconStyle":"classic","animateListen":true})"},
        {"a style keeps a custom icon", with_icon, {{"iconStyle", "night"}},
         R"({"visible":true,"iconPng":")" + icon + R"(","iconStyle":"night","animateListen":true})"},
        {"animation off", k_defaults, {{"animateListen", false}},
         R"({"visible":true,"iconPng":null,"iconStyle":"classic","animateListen":false})"},
        {"reset clears the icon", with_icon, {{"resetIcon", true}}, k_defaults},
        {"resetIcon false changes nothing", with_icon, {{"resetIcon", false}}, with_icon},
        {"null is not given", with_icon, {{"visible", nullptr}, {"iconStyle", nullptr}}, with_icon},
        {"an unreadable style stored is replaced", R"({"iconStyle":"Night"})", {{"iconStyle", "classic"}}, k_defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DockEnv env(dir.path);
        env.store(c.stored);
        EXPECT_EQ(env.call("update_dock_preferences", c.args), c.answer);
        // Stored in memory and written to the file at once.
        EXPECT_EQ(nlohmann::json::parse(*env.stored()), nlohmann::json::parse(c.answer));
        // Reads the file again from disk, which proves the save was done by the time of the
        // answer. Parsed values are compared, so spacing and key order don't matter here.
        const auto file = nlohmann::json::parse(read_file(dir.path / settings::k_store_file));
        EXPECT_EQ(file["macDockAppearance"], nlohmann::json::parse(c.answer));
    }
}

// These refusals come before the windows or the store are touched, so nothing has to be put back.
TEST(DockPreferencesUpdate, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string error;
    };
    const std::vector<Case> cases{
        // The style is checked before the file is read: the missing file's text would come otherwise.
        {"a capital N", {{"iconStyle", "Night"}, {"iconPath", "/nonexistent/icon.png"}}, "err:Unknown icon style: Night"},
        {"an empty style", {{"iconStyle", ""}}, "err:Unknown icon style: "},
        {"a missing file", {{"iconPath", "/nonexistent/icon.png"}}, "err:No such file or directory"},
        // With resetIcon the file is still read and checked.
        {"reset with a bad file", {{"iconPath", "/dev/null"}, {"resetIcon", true}}, "err:Choose a PNG or JPEG image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DockEnv env(dir.path);
        // A record with one key: if a refused update still saved, the defaults would be filled in
        // and the text below would differ.
        env.store(R"({"visible":false})");
        EXPECT_EQ(env.call("update_dock_preferences", c.args), c.error);
        EXPECT_EQ(env.stored(), R"({"visible":false})");
        EXPECT_TRUE(changes(env).empty());
    }
    // A key of the wrong type: the dispatcher's argument error.
    TempDir dir;
    DockEnv env(dir.path);
    // Only the prefix is compared, since the wording belongs to the dispatcher and not to the Dock
    // code.
    EXPECT_EQ(env.call("update_dock_preferences", {{"visible", "no"}}).substr(0, 4), "err:");
    EXPECT_TRUE(changes(env).empty());
}

// A record that cannot be read is not replaced by defaults, even when the change supplies a good
// value for the faulty key.
TEST(DockPreferencesUpdate, AnUnreadableRecordFailsEveryUpdateAndIsNeverRewritten) {
    TempDir dir;
    DockEnv env(dir.path);
    env.store(R"({"visible":"yes"})");
    EXPECT_EQ(env.call("update_dock_preferences", {{"visible", true}}),
              R"(err:invalid type: string "yes", expected a boolean at `visible`)");
    EXPECT_EQ(env.stored(), R"({"visible":"yes"})");
    // The visibility of a newly shown window then keeps the app listed.
    env.platform.windows().set_taskbar_presence(false);
    // The presence was just set to false by hand, so a true result shows that this call set it and
    // did not merely leave it alone.
    apply_dock_visibility(env.app);
    EXPECT_TRUE(env.platform.windows().taskbar_listed());
}

// The same file is sent twice: alone it becomes the icon, and with resetIcon the reset wins.
TEST(DockPreferencesUpdate, IconFromAFileAndResetTogetherClearTheIcon) {
    TempDir dir;
    DockEnv env(dir.path);
    write_file(dir.path / "pic.png", encode_png(solid(100, 50, 3)));
    const auto answer = nlohmann::json::parse(env.call("update_dock_preferences", {{"iconPath", (dir.path / "pic.png").string()}}));
    ASSERT_TRUE(answer["iconPng"].is_string());
    // Decodes the answer to check the picture: 100 x 50 fits the box of 512 as 512 x 256.
    const Pixels stored = decode_png(support::base64_decode(answer["iconPng"].get<std::string>()), std::nullopt);
    EXPECT_EQ(std::make_pair(stored.width, stored.height), std::make_pair(512, 256));
    // A custom icon is shown at its stored size, on the app and on the main window alike.
    EXPECT_EQ(env.platform.windows().app_icon()->width, 512);
    EXPECT_EQ(env.platform.windows().window(platform::k_main_window)->icon->width, 512);

    EXPECT_EQ(env.call("update_dock_preferences", {{"iconPath", (dir.path / "pic.png").string()}, {"resetIcon", true}}),
              k_defaults);
    // The defaults have no custom icon and the classic style, which shows as no app icon at all.
    EXPECT_FALSE(env.platform.windows().app_icon());
}

TEST(DockPreferencesUpdate, TheTaskbarPresenceFollowsVisibleOnEveryWindowNowAndLater) {
    TempDir dir;
    DockEnv env(dir.path);
    auto& windows = env.platform.windows();
    env.call("update_dock_preferences", {{"visible", false}});
    EXPECT_FALSE(windows.window(platform::k_main_window)->in_taskbar);
    // Created while the app is hidden, so it must start outside the taskbar without another
    // command being sent.
    platform::WindowOptions later = platform::window_options("auth");
    windows.create(later);
    EXPECT_FALSE(windows.window("auth")->in_taskbar);
    env.call("update_dock_preferences", {{"visible", true}});
    EXPECT_TRUE(windows.window(platform::k_main_window)->in_taskbar);
    EXPECT_TRUE(windows.window("auth")->in_taskbar);
    // A panel stays out, as panels do.
    EXPECT_FALSE(windows.window("listen")->in_taskbar);
}

// Here the failure comes after the windows have changed, so the update must undo both the stored
// key and what is shown.
TEST(DockPreferencesUpdate, ASaveFailurePutsTheKeyAndTheIconBack) {
    TempDir dir;
    DockEnv env(dir.path);
    // Night gives the app an icon and classic gives none, so the icon alone shows later which
    // style is in force.
    env.call("update_dock_preferences", {{"iconStyle", "night"}});
    ASSERT_TRUE(env.platform.windows().app_icon());
    // A folder where the file goes: the next write fails.
    std::filesystem::remove(dir.path / settings::k_store_file);
    // The inner folder keeps the outer one from being empty, so it cannot simply be removed or
    // replaced by the new file.
    std::filesystem::create_directories(dir.path / settings::k_store_file / "x");
    const std::string answer = env.call("update_dock_preferences", {{"iconStyle", "classic"}, {"visible", false}});
    EXPECT_EQ(answer.substr(0, 4), "err:");
    // The file is gone by now, so this value comes from the store's memory, which must have been
    // put back too.
    EXPECT_EQ(nlohmann::json::parse(*env.stored())["iconStyle"], "night");
    // The failed change asked for visible false, while the earlier record had the default true.
    EXPECT_TRUE(env.platform.windows().taskbar_listed());
    ASSERT_TRUE(env.platform.windows().app_icon());
    EXPECT_EQ(env.platform.windows().app_icon()->width, k_dock_frame_side);
}

TEST(DockPreferencesUpdate, AStoreThatCannotBeOpenedShowsThePreviousRecordAgain) {
    TempDir dir;
    DockEnv env(dir.path);
    env.store(R"({"visible":false})");
    int opened = 0;
    // Counts how often the update opens the store. The first opening reads the old record and
    // succeeds; the second, needed for saving, comes after the windows have changed and throws.
    const StoreOpener second_open_fails = [&opened](App& app) -> settings::SettingsStore& {
        if (++opened == 2) throw std::runtime_error("the store is gone");
        return settings::settings_store(app);
    };
    DockPreferencesChange change;
    change.visible = true;
    change.icon_style = "night";
    try {
        apply_dock_preferences_update(env.app, change, second_open_fails);
        FAIL() << "the update went through";
    } catch (const CommandError& e) {
        // The runtime_error reaches the caller as a CommandError with the same text.
        EXPECT_STREQ(e.what(), "the store is gone");
    }
    // Shown, then put back: what the windows show matches what is stored.
    EXPECT_EQ(changes(env), (std::vector<std::string>{"set_taskbar_presence true", "set_app_icon 256x256",
                                                      "set_taskbar_presence false", "set_app_icon none"}));
    EXPECT_EQ(env.stored(), R"({"visible":false})");
}

TEST(DockPreferencesApply, AFailedPresenceLeavesTheIconAndAStoredIconThatDoesNotDecodeFallsBack) {
    TempDir dir;
    DockEnv env(dir.path);
    auto& windows = env.platform.windows();
    // The presence is refused: the icon stays as it was.
    windows.fail_next("set_taskbar_presence", "true");
    DockPreferences night;
    night.icon_style = "night";
    EXPECT_THROW(apply_dock_icon(env.app, night), CommandError);
    // The refused call is still in the log, and no set_app_icon follows it: the presence is set
    // first, and its failure ends the work.
    EXPECT_EQ(changes(env), (std::vector<std::string>{"set_taskbar_presence true"}));
    EXPECT_FALSE(windows.app_icon());
    // apply_dock_visibility only logs it.
    windows.fail_next("set_taskbar_presence", "true");
    EXPECT_NO_THROW(apply_dock_visibility(env.app));

    // Start-up with a stored icon that is no picture: a warning, then the defaults.
    TempDir other;
    DockEnv start(other.path);
    // GIF89a is encoded properly, so the base64 step succeeds and the failure comes from reading
    // the picture.
    start.store(R"({"visible":false,"iconPng":")" + support::base64_encode("GIF89a") + R"("})");
    apply_stored_dock_preferences(start.app);
    // The stored visible false is dropped along with the bad icon. No call with false comes first,
    // so the picture is decoded before any window is changed.
    EXPECT_EQ(changes(start), (std::vector<std::string>{"set_taskbar_presence true", "set_app_icon none"}));
    // An update that would show it is put back the same way.
    EXPECT_EQ(start.call("update_dock_preferences", {{"animateListen", false}}), "err:Cannot load Dock icon");
    TempDir third;
    DockEnv broken(third.path);
    broken.store(R"({"iconPng":"not base64!!"})");
    // The text has 12 characters, a multiple of four, so it passes the length check. The space at
    // offset 3, code 32, is then the first bad symbol.
    EXPECT_EQ(broken.call("update_dock_preferences", {{"visible", true}}), "err:Invalid symbol 32, offset 3.");
}

TEST(DockPreferencesApply, TheDefaultWindowIconComesFromTheShellAndStandsForClassic) {
    TempDir dir;
    DockEnv env(dir.path);
    // Two pixels of four bytes each. Its width of 2 cannot be confused with the 256 of the drawn
    // styles.
    const platform::IconImage logo{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}};
    env.platform.windows().set_default_icon(logo);
    EXPECT_EQ(env.platform.windows().window(platform::k_main_window)->icon, logo);
    env.call("update_dock_preferences", {{"iconStyle", "night"}});
    EXPECT_EQ(env.platform.windows().window(platform::k_main_window)->icon->width, 256);
    env.call("update_dock_preferences", {{"iconStyle", "classic"}});
    // Classic removes the app icon, and the window then falls back to the default set by the
    // shell.
    EXPECT_EQ(env.platform.windows().window(platform::k_main_window)->icon, logo);
}

}  // namespace
}  // namespace vorn::dock_preferences
