#pragma once

#include "core/event_sink.hpp"
#include "core/state_registry.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace vorn::platform {
class Platform;
}
namespace vorn::support {
class Runtime;
}

namespace vorn {

struct AppPaths {
    std::filesystem::path data_dir;       // the databases, the settings file
    std::filesystem::path resources_dir;  // helpers and static files shipped with the app
};

// The application context handed to every command and task: the shared
// states, the event sink, the runtime, the desktop's services and the paths.
class App {
public:
    App(platform::Platform& platform, EventSink& events, support::Runtime& runtime, AppPaths paths)
        : m_platform(platform), m_events(events), m_runtime(runtime), m_paths(std::move(paths)) {}

    template <class T, class... Args>
    T& manage(Args&&... args) {
        return m_states.manage<T>(std::forward<Args>(args)...);
    }
    template <class T>
    T& adopt(std::shared_ptr<T> value) {
        return m_states.adopt<T>(std::move(value));
    }
    template <class T>
    T& adopt(std::unique_ptr<T> value) {
        return m_states.adopt<T>(std::shared_ptr<T>(std::move(value)));
    }
    template <class T>
    T& state() const {
        return m_states.state<T>();
    }
    const StateRegistry& states() const { return m_states; }

    platform::Platform& platform() { return m_platform; }
    EventSink& events() { return m_events; }
    support::Runtime& runtime() { return m_runtime; }
    const AppPaths& paths() const { return m_paths; }

    // To every window, or to the window `label`. A failed emission is ignored.
    void emit(const std::string& name, const nlohmann::ordered_json& payload = nullptr);
    void emit_to(const std::string& label, const std::string& name, const nlohmann::ordered_json& payload = nullptr);

private:
    platform::Platform& m_platform;
    EventSink& m_events;
    support::Runtime& m_runtime;
    AppPaths m_paths;
    StateRegistry m_states;
};

}  // namespace vorn
