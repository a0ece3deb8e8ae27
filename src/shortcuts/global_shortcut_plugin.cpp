#include "shortcuts/global_shortcut_plugin.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "shortcuts/accelerator.hpp"

#include <chrono>
#include <future>

namespace vorn::shortcuts {
namespace {

// A main thread that does not answer within this time is busy beyond repair.
constexpr auto k_main_thread_wait = std::chrono::seconds(10);

}  // namespace

GlobalShortcutPlugin::GlobalShortcutPlugin(App& app, platform::GlobalHotkeys& hotkeys)
    : m_app(app), m_hotkeys(hotkeys), m_self(std::make_shared<GlobalShortcutPlugin*>(this)) {}

bool GlobalShortcutPlugin::is_registered(const platform::HotKey& key) const {
    std::lock_guard lock(m_mutex);
    return m_entries.contains(key);
}

std::optional<std::string> GlobalShortcutPlugin::on_main_thread(std::function<void()> work) {
    auto run = [work = std::move(work)]() -> std::optional<std::string> {
        try {
            work();
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    auto& main_thread = m_app.platform().main_thread();
    if (main_thread.is_current()) return run();
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = promise->get_future();
    main_thread.post([promise, run = std::move(run)] { promise->set_value(run()); });
    if (answer.wait_for(k_main_thread_wait) != std::future_status::ready)
        return std::string("The main thread did not answer the shortcut registration");
    return answer.get();
}

std::optional<std::string> GlobalShortcutPlugin::register_shortcut(const std::string& accelerator,
                                                                   ShortcutHandler handler) {
    platform::HotKey key;
    try {
        key = parse_accelerator(accelerator);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    std::weak_ptr<GlobalShortcutPlugin*> self = m_self;
    auto on_event = [self, key](platform::HotKeyEvent event) {
        if (auto alive = self.lock()) (*alive)->deliver(key, event);
    };
    if (auto error = on_main_thread([this, key, accelerator, on_event] { m_hotkeys.grab(key, accelerator, on_event); })) return error;
    std::lock_guard lock(m_mutex);
    m_entries[key] = Entry{std::make_shared<const ShortcutHandler>(std::move(handler)), false};
    return std::nullopt;
}

std::optional<std::string> GlobalShortcutPlugin::unregister_shortcut(const std::string& accelerator) {
    platform::HotKey key;
    try {
        key = parse_accelerator(accelerator);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    if (!is_registered(key)) return std::nullopt;
    if (auto error = on_main_thread([this, key] { m_hotkeys.ungrab(key); })) return error;
    std::lock_guard lock(m_mutex);
    m_entries.erase(key);
    return std::nullopt;
}

void GlobalShortcutPlugin::deliver(const platform::HotKey& key, platform::HotKeyEvent event) {
    std::shared_ptr<const ShortcutHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end()) return;
        const bool pressed = event == platform::HotKeyEvent::pressed;
        if (pressed && it->second.down) return;  // the desktop repeating a held key
        if (!pressed && !it->second.down) return;
        it->second.down = pressed;
        handler = it->second.handler;
    }
    // Outside the lock: the handler may register or release shortcuts.
    (*handler)(m_app, event);
}

}  // namespace vorn::shortcuts
