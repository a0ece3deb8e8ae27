#include "core/app.hpp"

namespace vorn {

void App::emit(const std::string& name, const nlohmann::ordered_json& payload) { m_events.emit(name, payload); }

void App::emit_to(const std::string& label, const std::string& name, const nlohmann::ordered_json& payload) {
    m_events.emit_to(label, name, payload);
}

}  // namespace vorn
