#pragma once

#include "../windows/working_windows_env.hpp"
#include "shortcuts/accelerator.hpp"
#include "shortcuts/commands.hpp"
#include "shortcuts/global_shortcut_plugin.hpp"
#include "shortcuts/hide_state.hpp"
#include "shortcuts/registry.hpp"
#include "shortcuts/shortcut_map.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <string>

namespace vorn::shortcuts::testing {

// The window environment with the shortcut states, the plug-in over the fake
// hot keys and the shortcut commands. The test thread is the main thread.
struct ShortcutEnv : windows::testing::DockEnv {
    ShortcutMap& map = app.manage<ShortcutMap>();
    HideState& hide = app.manage<HideState>();
    GlobalShortcutPlugin& plugin = app.manage<GlobalShortcutPlugin>(app, platform.global_hotkeys());

    // "<target or *> <event> <payload>", in order. Events come from the
    // runtime's threads too: read them through sent_lines() or was_sent().
    std::mutex sent_mutex;
    std::vector<std::string> sent;

    ShortcutEnv() {
        register_commands(table);
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload,
                                   const std::optional<std::string>& target) {
            {
                std::lock_guard lock(sent_mutex);
                sent.push_back(target.value_or("*") + " " + name + " " + payload.dump());
            }
            if (name != "window-visibility-changed") return;
            const std::string label = payload["window"];
            const bool visible = payload["visible"];
            announced.push_back(label + (visible ? " true" : " false"));
        });
    }
    std::vector<std::string> sent_lines() {
        std::lock_guard lock(sent_mutex);
        return sent;
    }
    bool was_sent(const std::string& line) {
        const auto lines = sent_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    platform::headless::FakeGlobalHotkeys& hotkeys() { return platform.global_hotkeys(); }

    // "ok" or the error text.
    std::string reg(const std::string& kind, const std::string& accelerator) {
        auto error = register_global_shortcut(app, map, hide, kind, accelerator);
        return error ? *error : "ok";
    }
    std::map<std::string, std::string> entries() {
        return map.by_kind.with([](std::map<std::string, std::string>& m) { return m; });
    }
    bool grabbed(const std::string& accelerator) { return hotkeys().grabbed(parse_accelerator(accelerator)); }
    void press(const std::string& accelerator) { hotkeys().press(parse_accelerator(accelerator)); }
    void release(const std::string& accelerator) { hotkeys().release(parse_accelerator(accelerator)); }
    void tap(const std::string& accelerator) {
        press(accelerator);
        release(accelerator);
    }
    // Pumps the main thread until `done` holds (false after 20 s).
    template <class Fn>
    bool pump_until(Fn done) {
        using namespace std::chrono_literals;
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            platform.main_thread().run_pending();
            std::this_thread::sleep_for(1ms);
        }
        platform.main_thread().run_pending();
        return true;
    }
};

}  // namespace vorn::shortcuts::testing
