// vorn-probe: drives the native core from a shell, without a display.
//
// Input: one JSON object per line, {"window": "main", "cmd": "get_settings", "args": {}}.
// Output: one JSON line per answer, {"id": n, "ok": value} or {"id": n, "err": "text"},
// where n is the input line's number, and one per event,
// {"event": name, "payload": value, "target": label-or-null}.
// It ends at the end of its input, once every pending answer has been written,
// or after a restart request, printing {"restart": "<program>"}.
//
// Monitors: one primary 1920x1080 fake screen, id 1, "Headless", unless
// `--screens x11` (the X11 display of $DISPLAY) or `--screens 7:2560x1440*=Studio,9:1280x1024`
// (fake screens: id, size, "*" for the primary one, "=NAME"), painted in four quadrants.
//
// Microphone: the scripted headless input, unless `--audio pulse` (the default
// source of the PulseAudio server of the environment, as the app uses it).
#include "app/app_root.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/x11_screen_source.hpp"
#include "platform/window_labels.hpp"
#include "shell/assets/asset_table.hpp"
#include "support/log.hpp"
#include "support/paths.hpp"
#include "support/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::mutex g_out;

// The headless desktop with another microphone in place of the scripted one.
class AudioInputPlatform final : public vorn::platform::Platform {
public:
    AudioInputPlatform(vorn::platform::headless::HeadlessPlatform& desktop,
                       std::unique_ptr<vorn::platform::AudioInput> microphone)
        : m_desktop(desktop), m_microphone(std::move(microphone)) {}

    vorn::platform::MainThread& main_thread() override { return m_desktop.main_thread(); }
    vorn::platform::WindowSystem& windows() override { return m_desktop.windows(); }
    vorn::platform::Opener& opener() override { return m_desktop.opener(); }
    vorn::platform::SingleInstance& single_instance() override { return m_desktop.single_instance(); }
    vorn::platform::SecretStore& secrets() override { return m_desktop.secrets(); }
    vorn::platform::AudioInput& audio_input() override { return *m_microphone; }
    vorn::platform::CursorControl& cursor() override { return m_desktop.cursor(); }
    vorn::platform::ScreenSource& screens() override { return m_desktop.screens(); }
    vorn::platform::Dialogs& dialogs() override { return m_desktop.dialogs(); }
    vorn::platform::GlobalHotkeys& global_hotkeys() override { return m_desktop.global_hotkeys(); }
    void install_web_host(vorn::platform::WebHost host) override { m_desktop.install_web_host(std::move(host)); }
    int run(std::function<void()> on_ready) override { return m_desktop.run(std::move(on_ready)); }
    void quit() override { m_desktop.quit(); }

private:
    vorn::platform::headless::HeadlessPlatform& m_desktop;
    std::unique_ptr<vorn::platform::AudioInput> m_microphone;
};

// Keys in the order the reader expects them: id or event first.
void print_line(const nlohmann::ordered_json& j) {
    std::lock_guard lock(g_out);
    std::fputs(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The probe uses the XDG folders of its environment when they are set, so a
// caller can look at the files afterwards, and temporary ones otherwise.
std::filesystem::path ensure_xdg_folders() {
    std::filesystem::path tmp;
    auto need = [&](const char* name, const char* sub) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] == '/') return;
        if (tmp.empty()) {
            char pattern[] = "/tmp/vorn-probe-XXXXXX";
            tmp = ::mkdtemp(pattern);
        }
        auto dir = tmp / sub;
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        ::setenv(name, dir.c_str(), 1);
    };
    need("XDG_DATA_HOME", "data");
    need("XDG_STATE_HOME", "state");
    need("XDG_CACHE_HOME", "cache");
    need("XDG_RUNTIME_DIR", "run");
    return tmp;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path resources;
    std::optional<std::string> screens;
    std::optional<std::string> audio;
    std::vector<std::string> args(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--resources" && i + 1 < argc) {
            resources = argv[++i];
        } else if (a == "--screens" && i + 1 < argc) {
            screens = argv[++i];
        } else if (a == "--audio" && i + 1 < argc && std::string_view(argv[i + 1]) == "pulse") {
            audio = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: vorn-probe [--resources DIR] [--screens x11|ID:WxH[*][=NAME],...] [--audio pulse]"
                         " < commands.jsonl\n");
            return 2;
        }
    }
    const auto temporary = ensure_xdg_folders();
    vorn::support::init_logging({{}, vorn::support::level_from_env(), true});

    static const vorn::shell::AssetTable no_assets{vorn::shell::AssetTableData{}};
    vorn::platform::headless::HeadlessPlatform platform;
    if (screens == "x11") {
        platform.use_screen_source(std::make_unique<vorn::platform::linux_desktop::X11ScreenSource>());
    } else if (screens) {
        try {
            platform.fake_screens().set_screens(vorn::platform::headless::parse_fake_screens(*screens));
        } catch (const std::invalid_argument& e) {
            std::fprintf(stderr, "vorn-probe: --screens: %s\n", e.what());
            return 2;
        }
    }
    std::optional<AudioInputPlatform> with_microphone;
    if (audio) with_microphone.emplace(platform, std::make_unique<vorn::platform::linux_desktop::PulseAudioInput>());
    vorn::platform::Platform& desktop = with_microphone ? static_cast<vorn::platform::Platform&>(*with_microphone)
                                                        : static_cast<vorn::platform::Platform&>(platform);
    vorn::AppPaths paths{vorn::support::app_data_dir(),
                         resources.empty() ? vorn::support::resources_dir() : resources};
    int status = 0;
    {
        vorn::app::AppRoot root(desktop, no_assets, args, std::move(paths));
        root.shell().events().set_observer(
            [](const std::string& name, const nlohmann::ordered_json& payload, const std::optional<std::string>& target) {
                nlohmann::ordered_json line;
                line["event"] = name;
                line["payload"] = payload;
                line["target"] = target ? nlohmann::json(*target) : nlohmann::json();
                print_line(line);
            });

        std::atomic<int> pending{0};
        std::atomic<bool> input_done{false};
        auto maybe_finish = [&] {
            if (input_done && pending == 0) platform.quit();
        };

        std::thread reader;
        status = root.run([&] {
            reader = std::thread([&] {
                std::string line;
                long id = 0;
                while (std::getline(std::cin, line)) {
                    ++id;
                    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
                    // The line goes to the bridge exactly as received, so the bridge's own
                    // checks (duplicate keys, bad UTF-8, numbers out of range) see it; only
                    // the calling window is read here, and a line that is no JSON object
                    // is the bridge's to refuse.
                    const auto input = vorn::support::parse_json_or_discarded(line);
                    std::string window = vorn::platform::k_main_window;
                    if (input.is_object()) {
                        if (auto it = input.find("window"); it != input.end()) {
                            if (!it->is_string()) {
                                nlohmann::ordered_json line;
                                line["id"] = id;
                                line["err"] = "invalid input line: \"window\" must be a string";
                                print_line(line);
                                continue;
                            }
                            window = it->get<std::string>();
                        }
                    }
                    std::string message = line;
                    ++pending;
                    platform.main_thread().post([&, id, window, message = std::move(message)] {
                        root.shell().on_page_message(window, message, [&, id](std::string reply) {
                            auto envelope = nlohmann::ordered_json::parse(reply);
                            nlohmann::ordered_json ordered{{"id", id}};
                            if (envelope.contains("ok")) {
                                ordered["ok"] = envelope["ok"];
                            } else {
                                ordered["err"] = envelope["err"];
                            }
                            print_line(ordered);
                            --pending;
                            platform.main_thread().post(maybe_finish);
                        });
                    });
                }
                platform.main_thread().post([&] {
                    input_done = true;
                    maybe_finish();
                });
            });
        });
        // A restart (an installed update, "plugin:process|restart") ends the
        // loop: the probe names the program that would take its place.
        if (auto program = platform.restart_program()) {
            nlohmann::ordered_json line;
            line["restart"] = program->string();
            print_line(line);
        }
        if (reader.joinable()) reader.join();
    }
    if (!temporary.empty()) std::filesystem::remove_all(temporary);
    return status;
}
