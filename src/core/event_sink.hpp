#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vorn {

// Where the core's events go: the pages' event bus in the running app, a
// recorder in tests. Implemented by shell/, so the contract knows no shell.
class EventSink {
public:
    // To every window, or to the window `label`. Safe from any thread.
    virtual void emit(const std::string& name, const nlohmann::ordered_json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& name, const nlohmann::ordered_json& payload) = 0;

protected:
    ~EventSink() = default;
};

}  // namespace vorn
