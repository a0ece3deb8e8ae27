#pragma once

#include "platform/window_system.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::windows {

// What the shell's panel manager and window-event listener give the rest of
// the app: the labels converted to floating panels, and window-event handlers
// installed per label (the platform delivers every event to one router).
class WindowManager {
public:
    static constexpr std::string_view k_name = "WindowManager";
    using Handler = std::function<void(const platform::WindowEvent&)>;

    // Routes the platform's window events to the handlers installed here.
    void attach(platform::WindowSystem& windows);
    void install_handler(const std::string& label, Handler handler);

    void register_panel(const std::string& label);
    bool is_panel(const std::string& label);

    // The finishing task of a floating window runs once per window: true for
    // the first claim of a label (the caller then finishes or posts the task),
    // false once it is claimed. A window built but never claimed is finished
    // by whoever reuses it. Released when posting the task fails.
    bool claim_finishing(const std::string& label);
    void release_finishing(const std::string& label);

private:
    void dispatch(const platform::WindowEvent& event);

    std::mutex m_mutex;
    std::set<std::string> m_panels;
    std::set<std::string> m_finishing;
    std::multimap<std::string, Handler> m_handlers;
};

}  // namespace vorn::windows
