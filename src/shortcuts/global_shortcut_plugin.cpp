/*
 * Keeps a table of held hot keys and routes the desktop's key events to their handlers.
 * Registering parses the accelerator, grabs the key on the main thread and only then records the
 * entry; the grab's callback returns through deliver, which drops repeats and calls the handler.
 * The mutex guards the table alone and is held neither during a grab or release nor while a
 * handler runs.
 */
#include "shortcuts/global_shortcut_plugin.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "shortcuts/accelerator.hpp"

#include <chrono>
#include <future>
#include <mutex>

namespace vorn::shortcuts {
// m_self owns a small heap cell with the raw this pointer, so callbacks can test whether the
// plug-in lives without keeping it alive.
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
    // Posting from the main thread itself would block the very thread that has to run the work.
    if (main_thread.is_current()) return run();
    // The caller gives up after the wait; work still queued then must never
    // run later, or a grab would land that nobody records or releases.
    struct Handoff {
        std::mutex mutex;
        bool started = false;
        bool cancelled = false;
        std::promise<std::optional<std::string>> promise;
    };
    // Shared by the caller and the posted task, since either may finish with it last.
    auto handoff = std::make_shared<Handoff>();
    auto answer = handoff->promise.get_future();
    main_thread.post([handoff, run = std::move(run)] {
        {
            // Whichever side takes this lock first decides: the task starts, or the caller cancels
            // it.
            std::lock_guard lock(handoff->mutex);
            if (handoff->cancelled) return;
            handoff->started = true;
        }
        // Runs outside the lock, so a caller whose wait ran out can still look at started.
        handoff->promise.set_value(run());
    });
    if (answer.wait_for(m_main_thread_wait) != std::future_status::ready) {
        std::unique_lock lock(handoff->mutex);
        if (!handoff->started) {
            handoff->cancelled = true;
            return std::string("The main thread did not answer the shortcut registration");
        }
        // Already running: its outcome is what happened, so wait for it.
        lock.unlock();
        return answer.get();
    }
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
    // A failed grab leaves the table untouched. An event that arrives before the entry is recorded
    // finds nothing in deliver and is dropped.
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
    // The entry goes only after the release succeeded; on failure the key still counts as held and
    // keeps its handler.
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
        // Pressed, pressed, pressed, released gives two calls: the first press sets down, the next
        // two return early, and the release clears it.
        const bool pressed = event == platform::HotKeyEvent::pressed;
        if (pressed && it->second.down) return;  // the desktop repeating a held key
        if (!pressed && !it->second.down) return;
        it->second.down = pressed;
        // The copied pointer keeps the handler alive even if it unregisters its own key while
        // running.
        handler = it->second.handler;
    }
    // Outside the lock: the handler may register or release shortcuts.
    (*handler)(m_app, event);
}

}  // namespace vorn::shortcuts
