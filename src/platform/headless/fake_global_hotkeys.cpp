/*
 * Keeps hot keys in a map from key to handler, so a grab, a press and a release can be played
 * through without a desktop. `grab` stores the handler, `press` and `release` look it up through
 * `send`, and `ungrab` drops it. One mutex guards the maps, the sets and the call log, and it is
 * let go before a handler runs.
 */
#include "platform/headless/fake_global_hotkeys.hpp"

#include "support/text.hpp"

#include <fmt/format.h>

namespace vorn::platform::headless {

void FakeGlobalHotkeys::grab(const HotKey& key, const std::string& accelerator,
                             std::function<void(HotKeyEvent)> on_event) {
    std::lock_guard lock(m_mutex);
    // Logged before the refusal below, so `calls()` lists refused grabs too.
    m_calls.push_back("grab " + accelerator);
    if (m_held_elsewhere.contains(key))
        throw HotKeyError(fmt::format("Shortcut '{}' is taken by another application", support::quote_limited(accelerator)));
    // Grabbing a key again replaces its earlier handler.
    m_grabs[key] = std::move(on_event);
}

void FakeGlobalHotkeys::ungrab(const HotKey& key) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(fmt::format("ungrab {}:{:#x}", key.modifiers, key.keysym));
    // The erase uses up the injected failure. The throw comes before the grab is dropped, so the
    // key stays grabbed and a second `ungrab` succeeds.
    if (m_failing_ungrabs.erase(key) > 0) throw HotKeyError("cannot release the grab");
    m_grabs.erase(key);
}

void FakeGlobalHotkeys::hold_elsewhere(const HotKey& key) {
    std::lock_guard lock(m_mutex);
    m_held_elsewhere.insert(key);
}

void FakeGlobalHotkeys::fail_next_ungrab(const HotKey& key) {
    std::lock_guard lock(m_mutex);
    m_failing_ungrabs.insert(key);
}

bool FakeGlobalHotkeys::grabbed(const HotKey& key) const {
    std::lock_guard lock(m_mutex);
    return m_grabs.contains(key);
}

std::vector<std::string> FakeGlobalHotkeys::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeGlobalHotkeys::press(const HotKey& key) { send(key, HotKeyEvent::pressed); }
void FakeGlobalHotkeys::release(const HotKey& key) { send(key, HotKeyEvent::released); }

void FakeGlobalHotkeys::send(const HotKey& key, HotKeyEvent event) {
    std::function<void(HotKeyEvent)> on_event;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_grabs.find(key);
        if (it == m_grabs.end()) return;
        // Copied out so that the handler runs unlocked and may itself call `grab` or `ungrab`.
        on_event = it->second;
    }
    on_event(event);
}

}  // namespace vorn::platform::headless
