#pragma once

#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "app/dispatcher.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "windows/catalogue.hpp"
#include "windows/commands.hpp"
#include "windows/dock_state.hpp"
#include "windows/hud_drag_state.hpp"
#include "windows/overlay_memory.hpp"
#include "windows/window_manager.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace vorn::windows::testing {

// The app on the headless window system with the window states and commands,
// "main" 1200 x 800 at (360, 100) on one 1920 x 1080 screen at scale 1.
struct DockEnv {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    Dispatcher dispatcher{app, table};
    std::vector<std::string> announced;          // "listen true", in order
    std::map<std::string, bool> last_announced;  // per window
    std::vector<std::string> zone_events;         // "main {payload}" of each "dock-zone-changed"
    std::vector<std::string> event_names;         // every event, in order
    std::vector<std::string> emitted;             // "<target or *> <name> <payload>" of every event

    explicit DockEnv(bool with_main = true) {
        app.manage<WindowManager>().attach(platform.windows());
        app.manage<DockState>();
        app.manage<HudDragState>();
        app.manage<OverlayMemory>();
        register_commands(table);
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload,
                                   const std::optional<std::string>& target) {
            event_names.push_back(name);
            emitted.push_back(target.value_or("*") + " " + name + " " + payload.dump());
            if (name == "dock-zone-changed") zone_events.push_back(target.value_or("*") + " " + payload.dump());
            if (name != "window-visibility-changed") return;
            const std::string label = payload["window"];
            const bool visible = payload["visible"];
            announced.push_back(label + (visible ? " true" : " false"));
            last_announced[label] = visible;
        });
        set_work_area(1920, 1.0);
        if (with_main) make_main();
    }

    platform::headless::HeadlessWindowSystem& windows() { return platform.windows(); }

    // A screen whose top 25 points a panel takes; a tall one holds the whole
    // stack under the 800-point "main".
    void set_work_area(int logical_width, double scale, int logical_height = 1055) {
        platform::Monitor m;
        m.name = "screen";
        m.scale_factor = scale;
        m.size = {static_cast<int>(1920 * scale), static_cast<int>((logical_height + 25) * scale)};
        m.work_position = {0, static_cast<int>(25 * scale)};
        m.work_size = {static_cast<int>(logical_width * scale), static_cast<int>(logical_height * scale)};
        windows().set_monitors({m});
    }

    void make_main() {
        auto o = platform::window_options(platform::k_main_window);
        o.width = 1200;
        o.height = 800;
        windows().create(o);
        windows().set_position(platform::k_main_window, 360, 100);
        windows().show(platform::k_main_window);
    }

    // A shown window of the catalogue's size (or the given one), outside any command.
    void make_shown(const std::string& label, double width = 0, double height = 0) {
        platform::WindowOptions o;
        if (const auto* entry = find_catalogue_entry(label)) o = floating_window_options(*entry);
        o.label = label;
        if (width > 0) o.width = width;
        if (height > 0) o.height = height;
        windows().create(o);
        windows().show(label);
    }

    std::string answer_of(const shell::CommandResult& r) { return r.ok ? r.value.dump() : "err:" + r.error; }

    // Runs a command to its answer while pumping the main thread, then runs
    // what it posted (the finishing tasks).
    std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        using namespace std::chrono_literals;
        std::promise<std::string> answer;
        auto future = answer.get_future();
        shell::Responder respond = [&](shell::CommandResult r) { answer.set_value(answer_of(r)); };
        EXPECT_TRUE(dispatcher.dispatch({platform::k_main_window, name, args, false, {}}, respond));
        while (future.wait_for(2ms) != std::future_status::ready) platform.main_thread().run_pending();
        platform.main_thread().run_pending();
        return future.get();
    }

    bool visible(const std::string& label) {
        auto w = windows().window(label);
        return w && w->visible;
    }
    // Logical frame "x,y wxh" at the window's own scale.
    std::string frame(const std::string& label) {
        auto w = windows().window(label);
        if (!w) return "missing";
        const double s = w->scale_factor;
        return fmt::format("{},{} {}x{}", w->position.x / s, w->position.y / s, w->size.width / s, w->size.height / s);
    }
    int count_calls(const std::string& call) {
        int n = 0;
        for (const auto& c : windows().calls()) n += c.starts_with(call) ? 1 : 0;
        return n;
    }
    OverlayRecall memory() { return app.state<OverlayMemory>().memory.with([](OverlayRecall& m) { return m; }); }
    void set_docked(bool listen, bool context, bool input) {
        app.state<DockState>().layout.with([&](DockLayout& l) { l.context = context; l.input = input; l.listen = listen; });
    }
};

}  // namespace vorn::windows::testing
