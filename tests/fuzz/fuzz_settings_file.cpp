// The settings file as it lies on disk, any bytes: the store reads it (an
// unreadable file is an empty store), keeps each member as a JSON text that
// reads again, writes it back so that a second read finds the same texts, and
// the settings record read from it is either read or refused with
// JsonReadError, never anything else, and survives its own writing.
#include "settings/app_settings.hpp"
#include "settings/settings_store.hpp"
#include "support/log.hpp"
#include "support/strict_json.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

const std::filesystem::path& store_file() {
    static const std::filesystem::path file = [] {
        const char* shm = "/dev/shm";
        const std::filesystem::path dir = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
        return dir / ("vorn-fuzz-settings-" + std::to_string(::getpid()) + ".json");
    }();
    return file;
}

constexpr std::array<const char*, 3> k_keys = {vorn::settings::k_settings_key,
                                               vorn::settings::k_completed_tutorial_revision_key,
                                               vorn::settings::k_dock_appearance_key};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorn::settings;
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    {
        std::ofstream out(store_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::array<std::optional<std::string>, k_keys.size()> first;
    {
        SettingsStore store(store_file(), std::chrono::hours(1));
        for (std::size_t i = 0; i < k_keys.size(); ++i) {
            first[i] = store.get_text(k_keys[i]);
            if (!first[i]) continue;
            // What the store keeps is JSON, though it may name a key twice.
            check(nlohmann::json::accept(*first[i]), "a stored member is not JSON");
        }
        if (first[0]) {
            try {
                const AppSettings settings = read_app_settings(vorn::support::parse_strict_json(*first[0]));
                const AppSettings again =
                    read_app_settings(vorn::support::parse_strict_json(vorn::support::json_text(to_json(settings))));
                check(again == settings, "the settings record changed by its own writing");
            } catch (const vorn::support::JsonReadError&) {
            }
        }
        store.save();
    }
    SettingsStore reread(store_file(), std::chrono::hours(1));
    for (std::size_t i = 0; i < k_keys.size(); ++i)
        check(reread.get_text(k_keys[i]) == first[i], "a member changed by writing the store back");
    return 0;
}
