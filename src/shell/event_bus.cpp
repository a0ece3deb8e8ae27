#include "shell/event_bus.hpp"

#include "platform/platform.hpp"
#include "shell/command_types.hpp"
#include "support/log.hpp"

namespace vorn::shell {

std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EventBus::delivery_script(const std::string& name, const Payload& payload,
                                      const std::optional<std::string>& target) {
    Payload envelope;
    envelope["event"] = name;
    envelope["payload"] = payload;
    envelope["target"] = target ? Payload(*target) : Payload();
    // The envelope travels as a JS string literal, so no payload text is ever run as code.
    return "window.__VORN__&&window.__VORN__.deliver(" + to_json_text(Payload(to_json_text(envelope))) + ");";
}

void EventBus::set_observer(Observer observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void EventBus::emit(const std::string& name, const Payload& payload) { deliver(name, payload, std::nullopt); }

void EventBus::emit_to(const std::string& label, const std::string& name, const Payload& payload) {
    deliver(name, payload, label);
}

void EventBus::deliver(const std::string& name, const Payload& payload,
                       const std::optional<std::string>& target) {
    // At trace level every event's moment of emission is logged (the
    // answer-to-pixels benchmark reads it); the name only, never the payload.
    static const auto log = support::logger("vorn::shell");
    log->trace("[shell][events] emitted {}", name);
    {
        std::lock_guard lock(m_mutex);
        if (m_observer) m_observer(name, payload, target);
    }
    auto script = delivery_script(name, payload, target);
    m_platform.main_thread().post([this, script = std::move(script), target] {
        auto& windows = m_platform.windows();
        // A failed emission is ignored: the page may be gone or still loading.
        auto send = [&](const std::string& label) {
            try {
                windows.evaluate_script(label, script);
            } catch (const std::exception& e) {
                support::logger("vorn::shell")->debug("[shell][events] not delivered to {}: {}", label, e.what());
            }
        };
        if (target) {
            if (windows.exists(*target)) send(*target);
        } else {
            for (const auto& label : windows.labels()) send(label);
        }
    });
}

}  // namespace vorn::shell
