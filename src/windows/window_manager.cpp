/*
 * Routes window events to handlers kept per label, and tracks which labels are panels and which
 * have had their finishing task claimed. One mutex guards the three containers. Handlers run after
 * it is released, so they may call back into the manager.
 */
#include "windows/window_manager.hpp"

namespace vorn::windows {

void WindowManager::attach(platform::WindowSystem& windows) {
    // The callback holds `this`, so the manager must outlive the window system's use of it.
    windows.set_event_handler([this](const platform::WindowEvent& event) { dispatch(event); });
}

void WindowManager::install_handler(const std::string& label, Handler handler) {
    std::lock_guard lock(m_mutex);
    // Adds to the label's handlers and replaces none; they run in the order installed.
    m_handlers.emplace(label, std::move(handler));
}

void WindowManager::register_panel(const std::string& label) {
    std::lock_guard lock(m_mutex);
    m_panels.insert(label);
}

bool WindowManager::is_panel(const std::string& label) {
    std::lock_guard lock(m_mutex);
    return m_panels.count(label) != 0;
}

bool WindowManager::claim_finishing(const std::string& label) {
    std::lock_guard lock(m_mutex);
    return m_finishing.insert(label).second;
}

void WindowManager::release_finishing(const std::string& label) {
    std::lock_guard lock(m_mutex);
    m_finishing.erase(label);
}

void WindowManager::dispatch(const platform::WindowEvent& event) {
    std::vector<Handler> handlers;
    {
        // Copied out: a handler may install another one, or close windows.
        std::lock_guard lock(m_mutex);
        auto [first, last] = m_handlers.equal_range(event.label);
        for (auto it = first; it != last; ++it) handlers.push_back(it->second);
        // A closed window's handlers go with it; a new window of the label installs its own.
        if (event.kind == platform::WindowEventKind::destroyed) {
            // The copies above still receive the destroyed event, and whatever a handler installs
            // during it is kept, as the erasing is already done.
            m_handlers.erase(event.label);
            m_panels.erase(event.label);
            m_finishing.erase(event.label);
        }
    }
    for (auto& h : handlers) h(event);
}

}  // namespace vorn::windows
