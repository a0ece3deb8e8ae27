#pragma once

#include "platform/global_hotkeys.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vorn {
class App;
}

namespace vorn::shortcuts {

using ShortcutHandler = std::function<void(App&, platform::HotKeyEvent)>;

// The global-shortcut plug-in: the hot keys this process holds, each with its
// handler, over the desktop's grabs. Registering waits for the main thread
// (inline on it). A press of a key that is already down is a repeat and is
// dropped, so a held key reaches its handler as one press and one release.
class GlobalShortcutPlugin {
public:
    static constexpr std::string_view k_name = "GlobalShortcutPlugin";

    GlobalShortcutPlugin(App& app, platform::GlobalHotkeys& hotkeys);

    // Whether this hot key is held by this process, for any handler.
    bool is_registered(const platform::HotKey& key) const;
    // Parses, grabs on the main thread, then records the handler. Gives the
    // error text on failure.
    std::optional<std::string> register_shortcut(const std::string& accelerator, ShortcutHandler handler);
    // Releases the grab and forgets the handler; an accelerator not held is no error.
    std::optional<std::string> unregister_shortcut(const std::string& accelerator);
    // How long a call from another thread waits for the main thread (a main
    // thread that does not answer within it is busy beyond repair).
    void set_main_thread_wait(std::chrono::milliseconds wait) { m_main_thread_wait = wait; }

private:
    struct Entry {
        std::shared_ptr<const ShortcutHandler> handler;
        bool down = false;
    };
    std::optional<std::string> on_main_thread(std::function<void()> work);
    void deliver(const platform::HotKey& key, platform::HotKeyEvent event);

    App& m_app;
    platform::GlobalHotkeys& m_hotkeys;
    mutable std::mutex m_mutex;
    std::map<platform::HotKey, Entry> m_entries;
    // Alive while the plug-in is: a grab's callback outliving it does nothing.
    std::shared_ptr<GlobalShortcutPlugin*> m_self;
    std::chrono::milliseconds m_main_thread_wait = std::chrono::seconds(10);
};

}  // namespace vorn::shortcuts
