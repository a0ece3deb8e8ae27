#pragma once

#include "core/event_sink.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vorn::platform {
class Platform;
}

namespace vorn::shell {

// Native events to the pages. Safe from any thread: delivery is posted to the
// main thread, and a window that went away meanwhile is skipped.
class EventBus : public EventSink {
public:
    using Payload = nlohmann::ordered_json;
    using Observer =
        std::function<void(const std::string& name, const Payload& payload, const std::optional<std::string>& target)>;

    explicit EventBus(platform::Platform& platform) : m_platform(platform) {}

    void emit(const std::string& name, const Payload& payload) override;
    void emit_to(const std::string& label, const std::string& name, const Payload& payload) override;

    // Sees every event as it is emitted (the command driver prints them).
    void set_observer(Observer observer);

    // The script that hands one event to a page.
    static std::string delivery_script(const std::string& name, const Payload& payload,
                                       const std::optional<std::string>& target);

private:
    void deliver(const std::string& name, const Payload& payload, const std::optional<std::string>& target);

    platform::Platform& m_platform;
    std::mutex m_mutex;
    Observer m_observer;
};

}  // namespace vorn::shell
