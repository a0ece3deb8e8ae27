/*
 * Gives the Dock tests a headless app that runs real commands, with helpers that make folders,
 * files and pictures. DockEnv joins platform, event bus, runtime, app, command table and
 * dispatcher. Its call method sends a command through the dispatcher and runs the main thread's
 * pending tasks until the answer comes. The store method plants a record in the settings file, and
 * stored reads back what the settings store holds.
 */
#pragma once

#include "app/command_specs.hpp"
#include "app/dispatcher.hpp"
#include "core/app.hpp"
#include "core/command_table.hpp"
#include "dock_preferences/commands.hpp"
#include "dock_preferences/dock_icon.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "settings/settings_store.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace vorn::dock_preferences::testing {

using namespace std::chrono_literals;

// Owns the folder and deletes it with its contents, so don't copy it. Declare it before the
// DockEnv that uses it: the app is then destroyed first.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp writes the real name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/vorn-dock-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A solid picture of the given format.
inline Pixels solid(int width, int height, int channels, int depth = 8, std::uint8_t value = 200) {
    Pixels p{width, height, channels, depth, {}};
    // The value fills bytes, not samples: at depth 16 a value of 200 gives samples of 0xC8C8, or
    // 51400.
    p.data.assign(p.row_bytes() * height, value);
    return p;
}

// The app over a data folder of its own, with the Dock commands, the test's
// thread as the main thread and windows like the real ones: "main" (in the
// taskbar while listed) and a floating panel (never in it).
struct DockEnv {
    explicit DockEnv(std::filesystem::path data) : app{platform, events, runtime, AppPaths{std::move(data), {}}} {
        register_commands(table);
        platform::WindowOptions main = platform::window_options(platform::k_main_window);
        platform.windows().create(main);
        platform::WindowOptions panel = platform::window_options("listen");
        panel.skip_taskbar = true;
        platform.windows().create(panel);
    }

    // The command's answer as JSON text, or "err:" and its text.
    std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        std::promise<std::string> answer;
        auto future = answer.get_future();
        shell::Responder respond = [&answer](shell::CommandResult r) {
            // A promise takes one value, so a command that answered twice would throw here.
            answer.set_value(r.ok ? r.value.dump() : "err:" + r.error);
        };
        // This thread plays the main thread, so simply blocking on the future would hang a command
        // that waits for a main-thread task.
        EXPECT_TRUE(dispatcher.dispatch({"panel", name, args, false, {}}, respond));
        while (future.wait_for(2ms) != std::future_status::ready) platform.main_thread().run_pending();
        // Runs what the command posted around the time of its answer, so the test sees the
        // finished state.
        platform.main_thread().run_pending();
        return future.get();
    }

    std::optional<std::string> stored() { return settings::settings_store(app).get_text(settings::k_dock_appearance_key); }
    // Goes straight to the file, past the settings store, so a test can plant records of the wrong
    // shape. The text must be JSON by itself: null gives {"macDockAppearance":null}.
    void store(const std::string& text) {
        write_file(app.paths().data_dir / settings::k_store_file, R"({"macDockAppearance":)" + text + "}");
    }

    // The order of the members matters: app is built from the three above it and dispatcher from
    // app and table, and they are destroyed in reverse.
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app;
    CommandTable table{command_specs()};
    Dispatcher dispatcher{app, table};
};

}  // namespace vorn::dock_preferences::testing
