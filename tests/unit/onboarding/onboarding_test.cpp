/*
 * Drives the onboarding commands through the dispatcher over a headless platform, and calls the
 * helpers behind them directly where a table of inputs says more. A test makes a temporary data
 * folder, optionally writes a settings file into it, and builds an environment over that folder.
 * Calls return plain text that is compared literally: JSON for a success, an err: prefix for a
 * failure. The tutorial tests build several environments over one folder in turn, so that values
 * have to travel through the file.
 */
#include "app/command_specs.hpp"
#include "onboarding/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "app/dispatcher.hpp"
#include "onboarding/local_identity.hpp"
#include "onboarding/permissions.hpp"
#include "onboarding/whats_new.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "settings/settings_store.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace vorn::onboarding {
namespace {

using namespace std::chrono_literals;

// Owns a fresh folder and deletes it with its contents. Declare it before the environment that
// uses it: locals are destroyed in reverse order, so the app is gone before its folder is.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/vorn-onboarding-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// A missing or unreadable file gives an empty text, not an error; the wait for the started program
// relies on that.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement. The text is on file when the
    // function returns, and a script written here is no longer open for writing when it gets
    // started.
    std::ofstream(file, std::ios::binary) << text;
}

// The app over a data folder of its own, with the onboarding commands.
struct OnboardingEnv {
    // The members are declared so that the platform, events and runtime exist before the app that
    // refers to them, and go after it. The commands are registered in the body, when the table has
    // been built.
    explicit OnboardingEnv(std::filesystem::path data) : app{platform, events, runtime, AppPaths{std::move(data), {}}} {
        register_commands(table);
    }

    // Answers the value as JSON text, so a string comes back with its quotes and an empty result
    // as null; a failure comes back as err: and its reason. The responder may refer to the local
    // promise because this function does not return before the answer is there.
    std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        std::promise<std::string> answer;
        auto future = answer.get_future();
        shell::Responder respond = [&answer](shell::CommandResult r) {
            answer.set_value(r.ok ? r.value.dump() : "err:" + r.error);
        };
        EXPECT_TRUE(dispatcher.dispatch({platform::k_main_window, name, args, false, {}}, respond));
        while (future.wait_for(5ms) != std::future_status::ready) platform.main_thread().run_pending();
        // Runs what was queued while the answer was being given, so its effects are visible to the
        // caller.
        platform.main_thread().run_pending();
        return future.get();
    }

    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app;
    CommandTable table{command_specs()};
    Dispatcher dispatcher{app, table};
};

TEST(TutorialCommands, StatusCompleteAndRestartOverStoredValues) {
    struct Case {
        const char* name;
        std::optional<std::string> revision;  // the stored JSON text; nothing: no key
        std::optional<std::string> settings;  // the stored "settings"; nothing: no key
        const char* status;
        const char* after_complete;  // the revision stored by complete_tutorial
    };
    // The tutorial counts as done for a stored whole number of 1 or more; the text "1", -2 and 2.5
    // are treated like a missing value. Completing writes 1 but leaves a 3 alone. firstRun turns
    // on hasSeenTutorial as well, and there only a real true counts: with revision 0 it gives
    // false, while the text "true" gives true.
    const std::vector<Case> cases{
        {"missing", std::nullopt, R"({"hasSeenTutorial":false})", R"({"required":true,"firstRun":true})", "1"},
        {"zero", "0", R"({"hasSeenTutorial":false})", R"({"required":true,"firstRun":true})", "1"},
        {"three is kept", "3", R"({"hasSeenTutorial":true})", R"({"required":false,"firstRun":false})", "3"},
        {"the text \"1\"", R"("1")", R"({"hasSeenTutorial":false})", R"({"required":true,"firstRun":true})", "1"},
        {"negative", "-2", R"({"hasSeenTutorial":false})", R"({"required":true,"firstRun":true})", "1"},
        {"fractional", "2.5", R"({"hasSeenTutorial":false})", R"({"required":true,"firstRun":true})", "1"},
        {"no settings", "0", std::nullopt, R"({"required":true,"firstRun":true})", "1"},
        {"settings not an object", "0", "[true]", R"({"required":true,"firstRun":true})", "1"},
        {"seen, revision 0", "0", R"({"hasSeenTutorial":true})", R"({"required":true,"firstRun":false})", "1"},
        {"seen as a text", "0", R"({"hasSeenTutorial":"true"})", R"({"required":true,"firstRun":true})", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path / settings::k_store_file;
        // Spacing and key order of the other values must survive the rewrite.
        const std::string dock = R"({ "iconStyle" : "default",  "x": [1, 2.0] })";
        // Joined from raw JSON pieces and not built as a tree, so that a value such as 2.0 reaches
        // the file exactly as written.
        std::string stored = R"({"macDockAppearance": )" + dock;
        if (c.settings) stored += R"(, "settings": )" + *c.settings;
        if (c.revision) stored += R"(, "completedTutorialRevision": )" + *c.revision;
        stored += "}";
        write_file(file, stored);

        // Kept outside the block, because they are compared after the environment that read them
        // has been destroyed.
        std::optional<std::string> settings_before;
        std::optional<std::string> dock_before;
        {
            OnboardingEnv env(dir.path);
            settings_before = settings::settings_store(env.app).get_text(settings::k_settings_key);
            dock_before = settings::settings_store(env.app).get_text(settings::k_dock_appearance_key);
            EXPECT_EQ(env.call("get_tutorial_status"), c.status);
            EXPECT_EQ(env.call("complete_tutorial"), "null");
        }
        // Saved at once: a fresh store reads it back from the file, the other keys as they were.
        {
            // Reads the file independently of any app, so a value that had stayed in memory would
            // be missed here.
            settings::SettingsStore store(file);
            EXPECT_EQ(store.get_text(settings::k_completed_tutorial_revision_key), c.after_complete);
            EXPECT_EQ(store.get_text(settings::k_settings_key), settings_before);
            EXPECT_EQ(store.get_text(settings::k_dock_appearance_key), dock_before);
            // The store answers compact text: the extra spaces are gone, but the key order holds
            // and 2.0 has not become 2.
            EXPECT_EQ(dock_before, R"({"iconStyle":"default","x":[1,2.0]})");
        }
        {
            OnboardingEnv env(dir.path);
            // Completion alone settles both flags, also in the cases where hasSeenTutorial is
            // false or absent.
            EXPECT_EQ(env.call("get_tutorial_status"), R"({"required":false,"firstRun":false})");
            EXPECT_EQ(env.call("restart_tutorial"), "null");
        }
        {
            OnboardingEnv env(dir.path);
            EXPECT_EQ(settings::SettingsStore(file).get_text(settings::k_completed_tutorial_revision_key), "0");
            // The search includes the colon, so {"hasSeenTutorial":true} matches, while the quoted
            // "true" and the array [true] do not. Those two go back to being a first run after the
            // restart.
            const bool seen = c.settings && c.settings->find(":true") != std::string::npos;
            EXPECT_EQ(env.call("get_tutorial_status"),
                      seen ? R"({"required":true,"firstRun":false})" : R"({"required":true,"firstRun":true})");
        }
    }
}

TEST(TutorialCommands, AStoreThatCannotBeSavedAnswersItsReason) {
    TempDir dir;
    // The data folder is a plain file: nothing can be written below it.
    write_file(dir.path / "data", "not a folder");
    OnboardingEnv env(dir.path / "data");
    // Reading still works: with no usable file the status falls back to that of a new user.
    EXPECT_EQ(env.call("get_tutorial_status"), R"({"required":true,"firstRun":true})");
    for (const char* command : {"complete_tutorial", "restart_tutorial"}) {
        SCOPED_TRACE(command);
        const auto answer = env.call(command);
        EXPECT_TRUE(answer.starts_with("err:")) << answer;
        // The prefix has four characters, so this asks for a reason behind it.
        EXPECT_GT(answer.size(), 4u);
    }
}

TEST(LocalIdentity, FullNameFromTheGecosField) {
    struct Case {
        std::string gecos;
        std::optional<std::string> name;
    };
    // The name is the part before the first comma, trimmed, so "  Ada Lovelace ,Room 12" gives
    // "Ada Lovelace". If nothing is left after trimming, or the bytes are not valid UTF-8, there
    // is no name at all, not an empty one.
    const std::vector<Case> cases{
        {"Ada Lovelace", "Ada Lovelace"},
        {"  Ada Lovelace ,Room 12,555-0100,,ada@example.com", "Ada Lovelace"},
        {"", std::nullopt},
        {",Room 12", std::nullopt},
        {"   ,Room 12", std::nullopt},
        {"\xE2\x80\x83Zo\xC3\xAB\xE2\x80\x83", "Zo\xC3\xAB"},  // em spaces are white space too
        {"Bad \xFF name", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gecos);
        EXPECT_EQ(full_name_from_gecos(c.gecos), c.name);
    }
}

TEST(LocalIdentity, DeviceNameFromMachineInfoElseTheHostName) {
    struct Case {
        const char* name;
        std::optional<std::string> machine_info;
        std::string host;
        std::optional<std::string> device;
    };
    // A usable PRETTY_HOSTNAME wins, with its quotes removed, escapes undone and the ends trimmed.
    // An empty, commented-out or badly encoded one falls back to the host name, which is trimmed
    // too: " ada-pc\n" gives "ada-pc". If that is blank as well, there is no device name.
    const std::vector<Case> cases{
        {"double quotes", "PRETTY_HOSTNAME=\"Ada's Laptop\"\nCHASSIS=laptop\n", "ada-pc", "Ada's Laptop"},
        {"single quotes", "CHASSIS=laptop\nPRETTY_HOSTNAME='Work \"box\"'\n", "ada-pc", "Work \"box\""},
        {"bare value", "PRETTY_HOSTNAME=Studio\n", "ada-pc", "Studio"},
        {"escaped quote", "PRETTY_HOSTNAME=\"Say \\\"hi\\\"\"", "ada-pc", "Say \"hi\""},
        {"trimmed", "PRETTY_HOSTNAME=\"  Studio  \"\r\n", "ada-pc", "Studio"},
        {"empty value", "PRETTY_HOSTNAME=\n", " ada-pc\n", "ada-pc"},
        {"only other keys", "# a comment\nCHASSIS=desktop\n", "ada-pc", "ada-pc"},
        {"commented out", "#PRETTY_HOSTNAME=Old\n", "ada-pc", "ada-pc"},
        {"no file", std::nullopt, "ada-pc", "ada-pc"},
        {"nothing at all", std::nullopt, "  ", std::nullopt},
        {"invalid UTF-8 falls back", "PRETTY_HOSTNAME=\"\xC3\"", "ada-pc", "ada-pc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view points into the case's own string, which outlives the call. No value stands for
        // a file that does not exist.
        const auto info = c.machine_info ? std::optional<std::string_view>(*c.machine_info) : std::nullopt;
        EXPECT_EQ(device_name(info, c.host), c.device);
    }
}

TEST(LocalIdentity, TheCommandAnswersBothKeysInOrderAndNeverFails) {
    TempDir dir;
    OnboardingEnv env(dir.path);
    // Parsed into the ordered kind, as the default one would sort the keys and put deviceName
    // first.
    const auto reply = nlohmann::ordered_json::parse(env.call("get_local_identity"));
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply.begin().key(), "fullName");
    EXPECT_EQ(std::next(reply.begin()).key(), "deviceName");
    for (const auto& [key, value] : reply.items()) EXPECT_TRUE(value.is_null() || value.is_string()) << key;
    // Every machine has a host name.
    EXPECT_TRUE(reply["deviceName"].is_string());
}

TEST(Permissions, StatusIsGrantedOnLinuxAndTheMicrophoneFollowsTheDefaultSource) {
    TempDir dir;
    OnboardingEnv env(dir.path);
    EXPECT_EQ(env.call("get_permissions_status"), R"({"screen":"granted","accessibility":"granted","platform":"linux"})");
    EXPECT_EQ(env.call("request_screen_capture_access"), "true");
    EXPECT_EQ(env.call("get_microphone_status"), R"("granted")");
    // Without a default source the state is undecided, not denied.
    env.platform.audio_input().set_default_source(std::nullopt);
    EXPECT_EQ(env.call("get_microphone_status"), R"("not-determined")");
    // A source that appears later is seen by the next call.
    env.platform.audio_input().set_default_source(platform::AudioInputConfig{"late mic", 44100, 2});
    EXPECT_EQ(env.call("get_microphone_status"), R"("granted")");
}

TEST(Permissions, PaneKindsAreCheckedCaseSensitively) {
    TempDir dir;
    OnboardingEnv env(dir.path);
    struct Case {
        const char* kind;
        bool known;
    };
    const std::vector<Case> cases{{"microphone", true}, {"screen", true},      {"accessibility", true},
                                  {"Camera", false},    {"Microphone", false}, {"", false}};
    // An unknown kind is repeated in the error as given, so the empty one ends right after the
    // colon and space. For microphone just the name check is made here; opening its pane is tested
    // below with program lists of the test's own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(is_pane_kind(c.kind), c.known);
        if (!c.known)
            EXPECT_EQ(env.call("open_settings_pane", {{"kind", c.kind}}), "err:Unknown permission kind: " + std::string(c.kind));
    }
    // Screen and accessibility have nothing to open on X11.
    EXPECT_EQ(env.call("open_settings_pane", {{"kind", "screen"}}), "null");
    EXPECT_EQ(env.call("open_settings_pane", {{"kind", "accessibility"}}), "null");
}

TEST(Permissions, TheFirstInstalledSoundSettingsProgramIsStarted) {
    TempDir dir;
    const auto marker = dir.path / "started";
    const auto program = dir.path / "sound-settings";
    write_file(program, "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
    ::chmod(program.c_str(), 0755);
    const auto not_a_program = dir.path / "broken";
    // It has the execute bit but neither a #! line nor an executable's header, so it counts as
    // installed and yet the system refuses to start it.
    write_file(not_a_program, "neither a script nor an executable");
    ::chmod(not_a_program.c_str(), 0755);

    // Nothing installed: nothing opened, and the page must not say it did.
    const std::vector<SettingsProgram> none{{dir.path / "missing", {"sound"}}};
    // No value means success and a text is the reason for failure. The empty-handed list matters
    // to the microphone alone: screen succeeds with the same list.
    EXPECT_EQ(open_pane("microphone", none), std::optional<std::string>(k_no_sound_settings));
    EXPECT_EQ(open_pane("screen", none), std::nullopt);

    // The missing first entry must be skipped, not reported, as long as a later one exists.
    const std::vector<SettingsProgram> list{{dir.path / "missing", {"sound"}}, {program, {"--tab=4", "a b"}}};
    EXPECT_EQ(open_pane("microphone", list), std::nullopt);
    // The program runs on its own, so its output is polled for, up to 500 times 10 ms or five
    // seconds. The shell creates the marker before echo fills it, which is why the test waits for
    // text and not for the file.
    for (int i = 0; i < 500 && read_file(marker).empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_file(marker), "--tab=4 a b\n");

    // Installed but unable to start: the start's error text.
    const std::vector<SettingsProgram> broken{{not_a_program, {}}};
    const auto error = open_pane("microphone", broken);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(not_a_program.string()), std::string::npos) << *error;

    // Every program of the fixed list is named by an absolute path.
    for (const auto& p : sound_settings_programs()) EXPECT_TRUE(p.program.is_absolute()) << p.program;
}

TEST(IntroBlur, NeedsMainAndAnswersWithoutWaiting) {
    TempDir dir;
    OnboardingEnv env(dir.path);
    // A new headless platform has no windows, so the command fails until main is created below.
    EXPECT_EQ(env.call("set_intro_blur", {{"enabled", true}}), "err:main window not found");
    env.platform.windows().create(platform::window_options(platform::k_main_window, "/"));
    EXPECT_EQ(env.call("set_intro_blur", {{"enabled", true}}), "null");
    EXPECT_EQ(env.call("set_intro_blur", {{"enabled", false}}), "null");
}

TEST(WhatsNewWindow, BuiltOnceThenOnlyFocused) {
    TempDir dir;
    OnboardingEnv env(dir.path);
    const auto o = whats_new_window_options();
    EXPECT_EQ(o.label, "whatsnew");
    EXPECT_EQ(o.url, "/#/whatsnew");
    EXPECT_EQ(o.init_script, "window.location.hash = '#/whatsnew';");
    EXPECT_EQ(o.title, "Vorn");
    EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(440.0, 380.0));
    EXPECT_TRUE(o.center && o.decorations && o.always_on_top && o.visible && o.focus && o.content_protected);
    EXPECT_FALSE(o.resizable || o.transparent);

    EXPECT_EQ(env.call("open_whats_new_window"), "null");
    auto window = env.platform.windows().window("whatsnew");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(env.call("open_whats_new_window"), "null");
    std::vector<std::string> calls;
    // The log has one entry per window operation, the verb and then the label. The space in the
    // suffix keeps out labels that merely end in the same word. Two opens must leave one create
    // and one focus.
    for (const auto& c : env.platform.windows().calls())
        if (c.ends_with(" whatsnew")) calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"create whatsnew", "focus whatsnew"}));

    // A failed focus of the open window is ignored.
    env.platform.windows().fail_next("focus", "whatsnew");
    EXPECT_EQ(env.call("open_whats_new_window"), "null");
    // A failed build answers its text.
    env.platform.windows().close("whatsnew");
    env.platform.windows().fail_next("create", "whatsnew");
    EXPECT_EQ(env.call("open_whats_new_window"), "err:create failed for whatsnew");
}

}  // namespace
}  // namespace vorn::onboarding
