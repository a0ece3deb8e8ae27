#pragma once

#include "settings/app_settings.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::settings {

inline constexpr const char* k_store_file = "vorn-settings.json";
// The store's keys and their owners: this module, the tutorial status, the Dock preferences.
inline constexpr const char* k_settings_key = "settings";
inline constexpr const char* k_completed_tutorial_revision_key = "completedTutorialRevision";
inline constexpr const char* k_dock_appearance_key = "macDockAppearance";

// The key-value store file: a JSON object whose members are the keys. The
// file is read once, when the store is made; every later read and write goes
// to memory, and the file is rewritten whole, atomically, by save() or by
// itself 100 ms after the last change. A missing file gives an empty store; so
// does one that cannot be read or is not one JSON object, after it has been
// moved aside (support::read_store_file), before anything writes.
//
// Values are kept as the JSON text they were read or set with, so a stored
// value with a key given twice reaches its reader as it was written (the
// reader refuses it) and stays so in the file until it is replaced.
class SettingsStore {
public:
    static constexpr std::string_view k_name = "SettingsStore";
    static constexpr std::chrono::milliseconds k_autosave_delay{100};

    explicit SettingsStore(std::filesystem::path file, std::chrono::milliseconds autosave_delay = k_autosave_delay);
    // A change the autosave has not written yet is written now.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // A copy of the value, or nothing when the key was never written.
    std::optional<std::string> get_text(std::string_view key) const;
    std::optional<nlohmann::json> get(std::string_view key) const;
    // Replaces the whole value in memory and arms the autosave.
    void set(const std::string& key, const nlohmann::ordered_json& value);
    void set(const std::string& key, const nlohmann::json& value);
    // Writes the whole store now. Throws std::runtime_error with the reason;
    // the values stay in memory for the next write.
    void save();

    const std::filesystem::path& file() const { return m_file; }
    // Files written so far, by save() and the autosave together.
    std::uint64_t writes() const;

private:
    void set_text(const std::string& key, std::string text);
    void autosave_loop();
    void write(bool only_if_changed);

    const std::filesystem::path m_file;
    const std::chrono::milliseconds m_autosave_delay;

    // Held across a whole file write, so writes leave in the order their
    // snapshots were taken and the newest always lands last.
    std::mutex m_write_mutex;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, std::string, std::less<>> m_values;
    std::uint64_t m_revision = 0;        // bumped by every set
    std::uint64_t m_saved_revision = 0;  // the newest revision on disk
    std::uint64_t m_writes = 0;
    std::optional<std::chrono::steady_clock::time_point> m_autosave_at;
    bool m_stop = false;
    std::thread m_autosave;  // last: started once everything above exists
};

// The store of `app`'s data folder, made on first use and shared afterwards
// by every caller in the process.
SettingsStore& settings_store(App& app);

// The stored record: each member that can be read, the default for any other
// (faults, when given, receives one text per member that took its default).
AppSettings load_settings(App& app, std::vector<std::string>* faults = nullptr);
// The "get_settings" answer: the record, and under "setAsideFiles" the store
// files of the data folder that could not be read at start and were moved
// aside ({"file", "movedTo"}: names in the data folder), when there are any.
nlohmann::ordered_json settings_answer(App& app);
// Replaces "settings" and writes the file now; members of the stored value
// that the record does not know (at any depth) are kept. Throws CommandError
// with the store's reason when the file cannot be written.
void save_settings(App& app, const AppSettings& settings);

// For the setup step: load_settings, and on a failure a warning and the
// default record, so the default shortcuts are still registered.
AppSettings load_settings_at_start(App& app);

}  // namespace vorn::settings
