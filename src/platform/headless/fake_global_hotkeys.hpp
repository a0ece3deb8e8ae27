#pragma once

#include "platform/global_hotkeys.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vorn::platform::headless {

// Hot keys in memory. `calls()` lists "grab <accelerator>" and "ungrab
// <modifiers>:<keysym>" in the order made. Tests make the desktop refuse a
// grab (another application holds the keys) or fail a release, and press and
// release grabbed keys; a press or release of a key not grabbed does nothing.
class FakeGlobalHotkeys final : public GlobalHotkeys {
public:
    void grab(const HotKey& key, const std::string& accelerator, std::function<void(HotKeyEvent)> on_event) override;
    void ungrab(const HotKey& key) override;

    // Keys another application holds: grabbing them is refused with the X11 text.
    void hold_elsewhere(const HotKey& key);
    // The next ungrab of this key throws HotKeyError "cannot release the grab".
    void fail_next_ungrab(const HotKey& key);

    bool grabbed(const HotKey& key) const;
    std::vector<std::string> calls() const;
    // On the calling thread, as the desktop would on the main thread.
    void press(const HotKey& key);
    void release(const HotKey& key);

private:
    void send(const HotKey& key, HotKeyEvent event);

    mutable std::mutex m_mutex;
    std::map<HotKey, std::function<void(HotKeyEvent)>> m_grabs;
    std::set<HotKey> m_held_elsewhere;
    std::set<HotKey> m_failing_ungrabs;
    std::vector<std::string> m_calls;
};

}  // namespace vorn::platform::headless
