/*
 * Checks the settings store as a file and the commands built on top of it. The first half drives
 * SettingsStore directly: damaged files, stored text, delayed autosave, and processes killed while
 * saving. The second half calls the registered commands through a table, the way a window's
 * request would arrive, and compares the answers with what lies on disk. Each test works in its
 * own temporary directory. A store also writes pending changes when it is destroyed, so several
 * tests close it in an inner scope before they look at the file.
 */
#include "platform/window_labels.hpp"
#include "settings/settings_store.hpp"

#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "platform/headless/headless_platform.hpp"
#include "settings/commands.hpp"
#include "shell/event_bus.hpp"
#include "core/command_error.hpp"
#include "support/runtime.hpp"
#include "support/store_file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace vorn::settings {
namespace {

using namespace std::chrono_literals;

// Must be declared before a store that uses it: locals are destroyed in reverse order, and the
// store may still write into the directory as it ends.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/vorn-settings-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Gives the bytes unchanged, or an empty string if the file cannot be opened.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates missing parent folders and replaces earlier content. The temporary stream closes at the
// end of the statement, so the bytes are written out before the caller goes on.
void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The damaged copies beside the store file.
std::vector<std::filesystem::path> damaged_copies(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    // The iterator gives entries in no fixed order, so callers check the count before using the
    // first one.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(std::string(k_store_file) + ".damaged-")) out.push_back(entry.path());
    return out;
}

TEST(SettingsStoreFile, AFileThatCannotBeReadIsMovedAsideBeforeAnythingWrites) {
    using namespace std::string_literals;
    // A valid file; several cases below are made by spoiling it, so that only the damage can be
    // the cause of the rejection.
    const std::string user_file =
        R"({"completedTutorialRevision":1,"macDockAppearance":{"visible":false,"iconStyle":"night"},)"
        R"("settings":{"audioSource":"mic","autoDeleteDays":7,"shortcuts":{"listen":"Alt+L"}}})";
    struct Case {
        const char* name;
        std::string content;
    };
    // Taking 40 bytes off the end loses the closing braces. The zero bytes are built with an
    // explicit length, as a plain C string would stop at the first of them.
    const std::vector<Case> cases{
        {"cut short", user_file.substr(0, user_file.size() - 40)},
        {"empty file", ""},
        {"zero bytes", std::string(64, '\0')},
        {"bad UTF-8", "{\"settings\":{\"audioSource\":\"\xff\xfe\"}}"},
        {"a number out of range", R"({"settings":{"autoDeleteDays":1e999}})"},
        {"bytes after the object", user_file + "}x"},
        {"an array", "[" + user_file + "]"},
        {"not JSON", "settings=1"},
        {"a text", "\"settings\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path / k_store_file;
        write_file(file, c.content);
        {
            // The damaged file counts as no stored value. What is saved afterwards goes into a new
            // file under the usual name, without touching the copy.
            SettingsStore store(file);
            EXPECT_EQ(store.get_text(k_settings_key), std::nullopt);
            store.set(k_completed_tutorial_revision_key, nlohmann::json(1));
            store.save();
        }
        const auto copies = damaged_copies(dir.path);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(read_file(copies[0]), c.content) << "the user's bytes are kept as they were";
        // Asked by directory: each case finds just its own note, although earlier cases in this
        // process moved files too.
        const auto notes = support::set_aside_stores(dir.path);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].moved_to, copies[0]);
        // The new file holds only the key set above; nothing from the damaged content is carried
        // over.
        EXPECT_EQ(read_file(file), "{\"completedTutorialRevision\":1}\n");
    }

    TempDir dir;
    {
        SettingsStore store(dir.path / k_store_file);  // no file: nothing to set aside
        EXPECT_EQ(store.get_text(k_settings_key), std::nullopt);
    }
    // A folder of that name is treated as having no stored values and stays where it is, with no
    // copy made.
    std::filesystem::create_directories(dir.path / k_store_file);  // a folder where the file should be
    SettingsStore store(dir.path / k_store_file);
    EXPECT_EQ(store.get_text(k_settings_key), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / k_store_file)) << "only a file is moved";
    EXPECT_TRUE(damaged_copies(dir.path).empty());
}

TEST(SettingsStoreFile, ValuesKeepTheirStoredTextAndUnchangedKeysSurviveASave) {
    TempDir dir;
    const auto file = dir.path / k_store_file;
    // Holds what a plain parse and dump would lose: the trailing zero in 1.50 and the second
    // "listen". The store drops only the white space between tokens and keeps the rest of the
    // text.
    write_file(file, R"({ "completedTutorialRevision" : 3, "macDockAppearance": {"visible": false, "scale": 1.50,)"
                     R"( "tags": ["a", {"b": null}, []]}, "settings": {"listen": "A", "listen": "B"}, "x": "é\n" })");
    {
        SettingsStore store(file);
        EXPECT_EQ(store.get_text(k_completed_tutorial_revision_key), "3");
        EXPECT_EQ(store.get_text(k_dock_appearance_key),
                  R"({"visible":false,"scale":1.50,"tags":["a",{"b":null},[]]})");
        EXPECT_EQ(store.get_text(k_settings_key), R"({"listen":"A","listen":"B"})");
        EXPECT_EQ(store.get("x"), nlohmann::json("é\n"));
        // An ordered_json keeps "z" before "a"; a plain nlohmann::json would sort the keys and the
        // text expected below would not match.
        store.set(k_settings_key, nlohmann::ordered_json{{"z", 1}, {"a", 2}});
        store.save();
    }
    // A second store reads from disk, so these values cannot come from the first one's memory.
    SettingsStore again(file);
    EXPECT_EQ(again.get_text(k_completed_tutorial_revision_key), "3");
    EXPECT_EQ(again.get_text(k_dock_appearance_key), R"({"visible":false,"scale":1.50,"tags":["a",{"b":null},[]]})");
    EXPECT_EQ(again.get_text(k_settings_key), R"({"z":1,"a":2})");
    EXPECT_EQ(again.get("x"), nlohmann::json("é\n"));
}

TEST(SettingsStoreFile, ABurstOfChangesIsWrittenOnceAfterTheLastOne) {
    TempDir dir;
    const auto file = dir.path / k_store_file;
    // Longer than the 100 ms of the app, so that a slow machine cannot split the burst.
    constexpr auto delay = 300ms;
    SettingsStore store(file, delay);
    std::chrono::steady_clock::time_point last_change;
    // A delay counted from the first change would run out at 300 ms, during the sleep after change
    // 7 (280 to 320 ms), and the check would then find the file.
    for (int i = 0; i < 10; ++i) {  // 400 ms in all: longer than the delay
        store.set("n", nlohmann::json(i));
        last_change = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(40ms);
        EXPECT_FALSE(std::filesystem::exists(file)) << "written during the burst, after change " << i;
    }
    // Gives up after 5 s, so a missing autosave fails the checks below instead of hanging the
    // test.
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() - last_change < 5s)
        std::this_thread::sleep_for(5ms);
    // last_change is read just after set() returns, so the delay may have started slightly
    // earlier; the 10 ms allow for that.
    EXPECT_GE(std::chrono::steady_clock::now() - last_change, delay - 10ms);
    // Waits two more delays, so that a second, unwanted write would have time to happen and be
    // counted.
    std::this_thread::sleep_for(2 * delay);
    EXPECT_EQ(store.writes(), 1u);
    EXPECT_EQ(nlohmann::json::parse(read_file(file)), (nlohmann::json{{"n", 9}}));
}

TEST(SettingsStoreFile, AChangeNotYetAutosavedIsWrittenWhenTheStoreEnds) {
    TempDir dir;
    const auto file = dir.path / k_store_file;
    {
        // With an autosave an hour away, only the end of the store can write the file.
        SettingsStore store(file, 1h);
        store.set("n", nlohmann::json(1));
    }
    EXPECT_EQ(nlohmann::json::parse(read_file(file)), (nlohmann::json{{"n", 1}}));
}

// The child saves ever-changing large values until it is killed; whenever the
// kill lands, the file is some complete earlier save.
[[noreturn]] void save_until_killed(const std::filesystem::path& file, int round) {
    SettingsStore store(file, 1h);
    for (int i = 0;; ++i) {
        // One letter repeated 200,000 times, a different one at each save: round 2 with i = 25
        // gives 27 % 26 = 1, so 'b'. A file mixed from two saves would hold two letters.
        store.set(k_settings_key, nlohmann::json(std::string(200'000, static_cast<char>('a' + (round + i) % 26))));
        store.save();
    }
}

TEST(SettingsStoreFile, AKillDuringASaveLeavesTheOldOrTheNewFile) {
    TempDir dir;
    const auto file = dir.path / k_store_file;
    // The fixed seed repeats the same waits in each run; where a kill lands still depends on the
    // machine.
    std::mt19937 random(2024);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never returns from this call, so it cannot run on into the parent's checks.
        if (child == 0) save_until_killed(file, round);
        const auto wait = std::chrono::microseconds(std::uniform_int_distribution<int>(3'000, 30'000)(random));
        std::this_thread::sleep_for(wait);
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that nothing writes the file while it is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!std::filesystem::exists(file)) continue;  // killed before its first save
        SCOPED_TRACE("round " + std::to_string(round));
        // With exceptions turned off, broken text gives a discarded value, which is not an object
        // and fails the next check with a clear message.
        const auto stored = nlohmann::json::parse(read_file(file), nullptr, false);
        ASSERT_TRUE(stored.is_object()) << "torn file";
        // A missing key gives an empty string, which the size check then catches.
        const auto value = stored.value(k_settings_key, std::string());
        ASSERT_EQ(value.size(), 200'000u);
        EXPECT_EQ(value.find_first_not_of(value[0]), std::string::npos);
    }
}

// dir comes first and so is destroyed last, after the app and whatever it holds. The app's data
// folder is not created here, which lets tests begin without a file or put something else in its
// place.
struct SettingsCommandsFixture : ::testing::Test {
    TempDir dir;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{dir.path / "data", {}}};
    CommandTable table{command_specs()};
    std::filesystem::path file = dir.path / "data" / k_store_file;

    SettingsCommandsFixture() { register_commands(table); }

    // Looks up the command, decodes the arguments by its spec and runs it on the calling thread as
    // if the main window had asked. The name must belong to a registered synchronous command,
    // since the entry is used without a check.
    CommandValue call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        const auto* entry = table.find(name);
        CommandCall c{app, platform::k_main_window, decode_args(*entry->spec, args, false)};
        return entry->sync(c);
    }
    // Gives the message of a CommandError, or "no error" if the command succeeded. Exceptions of
    // other types pass through and fail the test.
    std::string call_error(const std::string& name, const nlohmann::json& args) {
        try {
            call(name, args);
        } catch (const CommandError& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(SettingsCommandsFixture, WithoutAFileGetSettingsGivesTheDefaultRecordInOrder) {
    EXPECT_EQ(call("get_settings").dump(), to_json(default_app_settings()).dump());
    // Reading the settings alone must not create the file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsCommandsFixture, AStoredMemberThatCannotBeReadTakesItsDefaultAndTheOthersStay) {
    AppSettings custom = default_app_settings();
    custom.audio_source = "mic";
    custom.shortcuts.panel = "Alt+P";
    struct Case {
        const char* name;
        std::string stored;
        AppSettings expected;
    };
    // For the cases where only the shortcut listen is at fault: autoDeleteDays is read as 7, while
    // listen falls back to its default and panel keeps its own value. In the cases that expect
    // custom, autoDeleteDays is the faulty member and goes back to 30; a key given twice, 7 and
    // then 8, yields neither value.
    AppSettings days_kept = custom;
    days_kept.auto_delete_days = 7;
    const std::vector<Case> cases{
        {"a wrong type", R"({"autoDeleteDays":"7","audioSource":"mic","shortcuts":{"panel":"Alt+P"}})", custom},
        {"a key twice", R"({"autoDeleteDays":7,"audioSource":"mic","autoDeleteDays":8,"shortcuts":{"panel":"Alt+P"}})",
         custom},
        {"a shortcut twice", R"({"autoDeleteDays":7,"audioSource":"mic","shortcuts":{"listen":"Alt+L","listen":"Alt+K","panel":"Alt+P"}})",
         days_kept},
        {"a wrong shortcut", R"({"autoDeleteDays":7,"audioSource":"mic","shortcuts":{"listen":5,"panel":"Alt+P"}})", days_kept},
        {"no record at all", R"("settings")", default_app_settings()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir other;
        write_file(other.path / k_store_file, R"({"settings":)" + c.stored + "}");
        // A new app for each case opens its own store on that case's directory; platform, events
        // and runtime are shared.
        App fresh{platform, events, runtime, AppPaths{other.path, {}}};
        std::vector<std::string> faults;
        EXPECT_EQ(load_settings(fresh, &faults), c.expected);
        EXPECT_FALSE(faults.empty());
        // Falling back to a default happens only in the record returned; the stored text is not
        // repaired or rewritten by loading.
        EXPECT_EQ(settings_store(fresh).get_text(k_settings_key), c.stored) << "the stored value stays as it was";
        EXPECT_TRUE(damaged_copies(other.path).empty()) << "a readable file stays in place";
    }
}

TEST_F(SettingsCommandsFixture, GetSettingsNamesTheFileMovedAsideAndASaveKeepsUnknownMembers) {
    write_file(file, R"({"settings":{"audioSource":"mic","laterFlag":{"a":1},"shortcuts":{"laterKey":"Alt+F"}}})");
    EXPECT_FALSE(call("get_settings").contains("setAsideFiles"));
    // The argument names one member, yet the whole record is written: listen appears with its
    // default, while members the record does not know, at the top and inside shortcuts, are kept.
    call("save_settings", {{"settings", {{"audioSource", "system"}}}});
    const auto stored = nlohmann::json::parse(read_file(file))[k_settings_key];
    EXPECT_EQ(stored["audioSource"], "system");
    EXPECT_EQ(stored["laterFlag"], (nlohmann::json{{"a", 1}}));
    EXPECT_EQ(stored["shortcuts"]["laterKey"], "Alt+F");
    EXPECT_EQ(stored["shortcuts"]["listen"], default_shortcuts().listen);

    TempDir other;
    // The last brace closes only the inner object, so the file is cut short and gets moved aside.
    write_file(other.path / k_store_file, R"({"settings":{"audioSource":"mic"})");
    App damaged{platform, events, runtime, AppPaths{other.path, {}}};
    // Called directly, because call() runs on the fixture's app and not on this one.
    const auto answer = CommandValue(settings_answer(damaged));
    ASSERT_EQ(answer["setAsideFiles"].size(), 1u);
    EXPECT_EQ(answer["setAsideFiles"][0]["file"], k_store_file);
    EXPECT_TRUE(answer["setAsideFiles"][0]["movedTo"].get<std::string>().starts_with("vorn-settings.json.damaged-"));
    EXPECT_EQ(answer["audioSource"], default_app_settings().audio_source);
}

TEST_F(SettingsCommandsFixture, SaveStoresTheWholeRecordAndLeavesTheOtherKeys) {
    // The revision is a text here and a number in other tests; saving the settings must pass it
    // through without caring about its type.
    write_file(file, R"({"completedTutorialRevision":"2024-06","macDockAppearance":{"visible":false},"settings":{}})");
    EXPECT_EQ(call("save_settings", {{"settings", {{"shortcuts", {{"listen", "Alt+L"}}}, {"unknown", 1}}}}),
              CommandValue());
    AppSettings expected = default_app_settings();
    expected.shortcuts.listen = "Alt+L";
    EXPECT_EQ(call("get_settings").dump(), to_json(expected).dump());

    // Already on disk, without waiting for the autosave.
    const auto on_disk = nlohmann::json::parse(read_file(file));
    EXPECT_EQ(on_disk["completedTutorialRevision"], "2024-06");
    EXPECT_EQ(on_disk["macDockAppearance"], (nlohmann::json{{"visible", false}}));
    // Dumped and parsed again to get the same sorted JSON type as on_disk, so the order of the
    // members plays no part in this comparison.
    EXPECT_EQ(on_disk["settings"], nlohmann::json::parse(to_json(expected).dump()));
}

TEST_F(SettingsCommandsFixture, AnUnreadableArgumentFailsAndStoresNothing) {
    // A successful save first, so there is a file and a value in memory that the failing call
    // could spoil.
    call("save_settings", {{"settings", {{"audioSource", "mic"}}}});
    const std::string before = read_file(file);
    // "x" would be acceptable for audioSource, but one bad member rejects the whole argument, so
    // neither the file nor the value in memory takes it.
    EXPECT_EQ(call_error("save_settings", {{"settings", {{"audioSource", "x"}, {"autoDeleteDays", -1}}}}),
              "invalid args `settings` for command `save_settings`: invalid value: integer `-1`, expected an "
              "unsigned 32-bit integer at `autoDeleteDays`");
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(call("get_settings")["audioSource"], "mic");
}

TEST_F(SettingsCommandsFixture, AFailedWriteReportsTheReasonAndKeepsTheValueInMemory) {
    std::filesystem::create_directories(dir.path);
    // With a plain file in place of the folder the write fails for every user, even one whom
    // missing permissions would not stop.
    write_file(dir.path / "data", "a file where the data folder should be");
    EXPECT_EQ(call_error("save_settings", {{"settings", {{"audioSource", "mic"}}}}),
              "failed to write vorn-settings.json: Not a directory");
    // The failed save is reported, but the new value stays in use for as long as the app runs.
    EXPECT_EQ(call("get_settings")["audioSource"], "mic");
}

TEST_F(SettingsCommandsFixture, EveryUserGetsTheSameStore) {
    // Sized before the threads start, so the slots never move. Each thread writes only its own
    // slot, and all are joined before the slots are read.
    std::vector<SettingsStore*> seen(8);
    std::vector<std::thread> users;
    for (auto& slot : seen) users.emplace_back([&] { slot = &settings_store(app); });
    for (auto& t : users) t.join();
    for (auto* store : seen) EXPECT_EQ(store, seen.front());
    // Set through settings_store() and read back through the app's own state, which shows that
    // both lead to the same object.
    settings_store(app).set(k_completed_tutorial_revision_key, nlohmann::json(5));
    EXPECT_EQ(app.state<SettingsStore>().get(k_completed_tutorial_revision_key), nlohmann::json(5));
}

}  // namespace
}  // namespace vorn::settings
