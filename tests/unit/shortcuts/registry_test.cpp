/*
 * Checks how shortcut kinds are bound to keys: by direct registration, by the page command, and at
 * start-up from settings. Two records have to agree throughout, the text kept for each kind and
 * the keys actually grabbed on the platform, so most tests look at both. A change grabs the new
 * key before it lets the old one go, which leaves the old binding working if any step fails.
 * Start-up registers the kinds from the settings and leaves out those it cannot bind.
 */
#include "shortcuts/registry.hpp"

#include "settings/settings_store.hpp"
#include "shortcut_env.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace vorn::shortcuts {
namespace {

using Entries = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;
// CommandOrControl reads as Control, so this is the same key as "Ctrl+Shift+L" under another text.
// Entries keep the text as given, while conflicts are judged on the parsed key.
constexpr const char* L = "CommandOrControl+Shift+L";

struct Registry : ::testing::Test, testing::ShortcutEnv {};

// Each case starts with listen on Ctrl+Shift+L and panel on Ctrl+Shift+P.
TEST(RegistryTable, RegistersReplacesAndRefusesAsThePartsSay) {
    struct Case {
        const char* what;
        // Sets up a platform failure before the call; an empty function means there is nothing to
        // arrange.
        std::function<void(testing::ShortcutEnv&)> arrange;
        std::string kind;
        std::string accelerator;
        std::string answer;
        Entries entries;
        Strings grabbed;      // held after the call
        Strings not_grabbed;  // free after the call
        int new_calls;        // grabs and ungrabs made by the call
    };
    const Entries start{{"listen", L}, {"panel", "CommandOrControl+Shift+P"}};
    // Failed attempts count as calls too. Replacing a key takes 2, the grab and the release of the
    // old one. If that release fails, the new key is let go again, which makes 3. A key held
    // elsewhere costs 1, the refused grab. Blank, unchanged, unreadable or conflicting texts that
    // need no platform work cost 0, and an unknown kind is refused before its text matters.
    const std::vector<Case> cases{
        {"the same text again changes nothing", {}, "listen", L, "ok", start, {L}, {}, 0},
        {"blank for a kind without entry", {}, "notes", "  ", "ok", start, {}, {}, 0},
        {"blank releases and removes", {}, "listen", "", "ok", {{"panel", "CommandOrControl+Shift+P"}}, {}, {L}, 1},
        {"another kind's keys", {}, "panel", L,
         "Shortcut 'CommandOrControl+Shift+L' is already in use", start, {L, "Ctrl+Shift+P"}, {}, 0},
        {"the kind's own keys in another spelling", {}, "listen", "Shift+Ctrl+l",
         "Shortcut 'Shift+Ctrl+l' is already in use", start, {L}, {}, 0},
        {"a new key: grabbed, then the old one released, text kept untrimmed", {}, "listen", " Alt+L ", "ok",
         {{"listen", " Alt+L "}, {"panel", "CommandOrControl+Shift+P"}}, {"Alt+L"}, {L}, 2},
        {"a key another application holds keeps the old one",
         [](testing::ShortcutEnv& r) { r.hotkeys().hold_elsewhere(parse_accelerator("Ctrl+Shift+X")); }, "listen", "Ctrl+Shift+X",
         "Shortcut 'Ctrl+Shift+X' is taken by another application", start, {L}, {"Ctrl+Shift+X"}, 1},
        {"an unreadable text keeps the old one", {}, "listen", "Ctrl+Shift+Foo",
         "Shortcut 'Ctrl+Shift+Foo': unknown key 'Foo'", start, {L}, {}, 0},
        {"the old key cannot be released: the new one goes, the old stays",
         [](testing::ShortcutEnv& r) { r.hotkeys().fail_next_ungrab(parse_accelerator(L)); }, "listen", "Ctrl+Shift+M",
         "cannot release the grab", start, {L}, {"Ctrl+Shift+M"}, 3},
        {"blank whose release fails keeps the entry",
         [](testing::ShortcutEnv& r) { r.hotkeys().fail_next_ungrab(parse_accelerator(L)); }, "listen", "",
         "cannot release the grab", start, {L}, {}, 1},
        {"an unknown kind, even blank", {}, "Listen", "", "Unknown shortcut type: Listen", start, {L}, {}, 0},
        {"a settings key is no kind", {}, "opacityUp", "Ctrl+U", "Unknown shortcut type: opacityUp", start, {}, {"Ctrl+U"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new environment for each case, so no grab or planned failure carries over to the next.
        testing::ShortcutEnv env;
        ASSERT_EQ(env.reg("listen", L), "ok");
        ASSERT_EQ(env.reg("panel", "CommandOrControl+Shift+P"), "ok");
        if (c.arrange) c.arrange(env);
        // The two registrations above have already made calls, so only the difference belongs to
        // the case.
        const auto before = env.hotkeys().calls().size();
        EXPECT_EQ(env.reg(c.kind, c.accelerator), c.answer);
        EXPECT_EQ(env.entries(), c.entries);
        for (const auto& a : c.grabbed) EXPECT_TRUE(env.grabbed(a)) << a;
        for (const auto& a : c.not_grabbed) EXPECT_FALSE(env.grabbed(a)) << a;
        EXPECT_EQ(static_cast<int>(env.hotkeys().calls().size() - before), c.new_calls);
    }
}

TEST_F(Registry, AKeyMovesToAnotherKindOnlyOnceItsFirstKindLetsGo) {
    ASSERT_EQ(reg("listen", L), "ok");
    // The refusal leaves the key with "listen". Only the blank text below releases it, and then
    // the same request succeeds.
    EXPECT_EQ(reg("panel", L), "Shortcut 'CommandOrControl+Shift+L' is already in use");
    EXPECT_EQ(reg("listen", ""), "ok");
    EXPECT_EQ(reg("panel", L), "ok");
    EXPECT_EQ(entries(), (Entries{{"panel", L}}));
}

TEST_F(Registry, TheCommandAnswersNullOrTheErrorText) {
    EXPECT_EQ(call("register_app_shortcut", {{"shortcutType", "notes"}, {"accelerator", "Ctrl+Alt+N"}}), "null");
    EXPECT_TRUE(grabbed("Ctrl+Alt+N"));
    // The order of modifiers makes no difference: this is the key "notes" already holds, and the
    // error quotes the text as it was sent.
    EXPECT_EQ(call("register_app_shortcut", {{"shortcutType", "panel"}, {"accelerator", "Alt+Ctrl+N"}}),
              "err:Shortcut 'Alt+Ctrl+N' is already in use");
    // A missing accelerator is an error and not a blank that would clear the kind. rfind from
    // position 0 matches only at the start, so this checks the prefix and leaves the wording open.
    EXPECT_EQ(call("register_app_shortcut", {{"shortcutType", "panel"}}).rfind("err:", 0), 0u);
    // A bare key would be taken from every application.
    for (const char* bare : {"K", "F5", "Space"}) {
        SCOPED_TRACE(bare);
        EXPECT_EQ(call("register_app_shortcut", {{"shortcutType", "panel"}, {"accelerator", bare}}),
                  std::string("err:Shortcut '") + bare + "' needs a modifier (Ctrl, Alt or Shift)");
        EXPECT_FALSE(grabbed(bare));
    }
    // Shift alone is modifier enough, and the refusals above left nothing behind that blocks
    // "panel".
    EXPECT_EQ(call("register_app_shortcut", {{"shortcutType", "panel"}, {"accelerator", "Shift+F5"}}), "null");
}

// The grab has to run on the main thread while the caller waits for a limited time. Once the
// caller has reported failure, the queued task must do nothing, or a key would be held that no one
// has on record.
TEST_F(Registry, AGrabStillQueuedWhenTheRegistrationGivesUpNeverLands) {
    plugin.set_main_thread_wait(std::chrono::milliseconds(50));
    std::optional<std::string> error;
    // The main thread (this one) answers nothing while the registration waits.
    std::thread caller([&] { error = plugin.register_shortcut("Ctrl+Alt+Q", [](App&, platform::HotKeyEvent) {}); });
    // Joining before pumping keeps the main thread busy until the 50 ms have run out. It also
    // completes the thread's write to `error` before that is read.
    caller.join();
    ASSERT_EQ(error, std::optional<std::string>("The main thread did not answer the shortcut registration"));
    // Runs the task the caller left in the queue; this is the moment a late grab would land.
    platform.main_thread().run_pending();
    EXPECT_FALSE(grabbed("Ctrl+Alt+Q"));
    EXPECT_FALSE(plugin.is_registered(parse_accelerator("Ctrl+Alt+Q")));
    // A main thread that answers in time still grabs and records.
    plugin.set_main_thread_wait(std::chrono::seconds(10));
    std::thread second([&] { error = plugin.register_shortcut("Ctrl+Alt+Q", [](App&, platform::HotKeyEvent) {}); });
    // This thread has to pump before it joins, since the registration waits for it to run the
    // grab.
    ASSERT_TRUE(pump_until([&] { return plugin.is_registered(parse_accelerator("Ctrl+Alt+Q")); }));
    second.join();
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(grabbed("Ctrl+Alt+Q"));
}

// One bad entry must not cost the others their keys. Of the ten kinds, "answer" loses to "listen",
// "notes" is blank and "opacity" cannot be read, which leaves seven.
TEST_F(Registry, StartUpKeepsTheEarlierOfTwoKindsOnOneKey) {
    auto settings = settings::default_app_settings();
    settings.shortcuts.answer = L;  // listen's as well
    settings.shortcuts.notes = "";
    settings.shortcuts.opacity = "Ctrl+Shift+Nope";
    // With the private cursor available its kind is registered too; without this line the total
    // would be one lower.
    platform.cursor().supported = true;
    register_default_shortcuts(app, settings);
    const auto got = entries();
    EXPECT_EQ(got.at("listen"), L);
    EXPECT_FALSE(got.contains("answer"));
    EXPECT_FALSE(got.contains("notes"));
    EXPECT_FALSE(got.contains("opacity"));
    EXPECT_EQ(got.size(), 7u);
    EXPECT_TRUE(grabbed("CommandOrControl+Shift+Down"));
}

// Gives each test its own directory for the settings file and removes it with all its contents
// afterwards.
struct StartUp : ::testing::Test {
    std::filesystem::path dir;
    StartUp() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vorn-shortcuts-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~StartUp() override { std::filesystem::remove_all(dir); }
};

TEST_F(StartUp, AnUnreadableRecordRegistersTheDefaults) {
    // The file is valid JSON, but its "settings" is a string where an object belongs. Loading has
    // to fall back to the defaults instead of failing the start.
    std::ofstream(dir / settings::k_store_file) << R"({"settings": "not a record"})";
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{dir, {}}};
    // Both states are put in place before registration, which fills the shortcut map read below.
    app.manage<ShortcutMap>();
    app.manage<HideState>();
    platform.cursor().supported = true;
    register_default_shortcuts(app, settings::load_settings_at_start(app));
    const auto entries = app.state<ShortcutMap>().by_kind.with([](Entries& m) { return m; });
    // All ten kinds, the private cursor's included because support was switched on above. Entries
    // go by kind, as in "opacity_up", not by the settings key "opacityUp".
    EXPECT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.at("opacity_up"), "CommandOrControl+Shift+Up");
    EXPECT_TRUE(platform.global_hotkeys().grabbed(parse_accelerator("Ctrl+Shift+H")));
}

TEST_F(StartUp, NoKeyIsTakenForThePrivateCursorWhereItIsUnavailable) {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{dir, {}}};
    app.manage<ShortcutMap>();
    app.manage<HideState>();
    // The unavailable pass comes first, while the map is still empty. The second pass registers
    // over the same map: texts already there change nothing, and "cursor_private" is added.
    for (const bool supported : {false, true}) {
        SCOPED_TRACE(supported ? "supported" : "unavailable");
        platform.cursor().supported = supported;
        register_default_shortcuts(app, settings::default_app_settings());
        const auto entries = app.state<ShortcutMap>().by_kind.with([](Entries& m) { return m; });
        EXPECT_EQ(entries.contains("cursor_private"), supported);
        EXPECT_EQ(platform.global_hotkeys().grabbed(parse_accelerator("Ctrl+Shift+K")), supported);
        EXPECT_TRUE(platform.global_hotkeys().grabbed(parse_accelerator("Ctrl+Shift+H")));
    }
}

}  // namespace
}  // namespace vorn::shortcuts
