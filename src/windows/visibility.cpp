#include "windows/visibility.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"

namespace vorn::windows {

void emit_window_visibility(App& app, const std::string& label, bool visible) {
    nlohmann::ordered_json payload;
    payload["window"] = label;
    payload["visible"] = visible;
    // To every window: the HUB marks its buttons with it, and the other pages
    // (Ask, Practice) follow their own window's state from it.
    app.emit("window-visibility-changed", payload);
}

bool is_window_visible(App& app, const std::string& label) {
    try {
        return app.platform().windows().is_visible(label);
    } catch (const std::exception&) {
        return false;
    }
}

void show_and_focus(App& app, const std::string& label) {
    auto& windows = app.platform().windows();
    try {
        windows.show(label);
    } catch (const std::exception&) {
    }
    try {
        windows.focus(label);
    } catch (const std::exception&) {
    }
}

}  // namespace vorn::windows
