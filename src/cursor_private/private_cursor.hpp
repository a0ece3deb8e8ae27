#pragma once

#include "platform/cursor_control.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorn::cursor_private {

// The change callback: (active, supported, error text or nullptr). The text is
// valid only during the call.
using ChangedFn = void (*)(bool active, bool supported, const char* error);

// The private cursor: the system cursor hidden, a look-alike following the
// pointer in a window that screen captures leave out. One per process, used
// on the main thread only.
class PrivateCursor : public std::enable_shared_from_this<PrivateCursor> {
public:
    // Looks the background facility up and watches sleep, user switch and quit.
    static std::shared_ptr<PrivateCursor> create(platform::CursorControl& control);

    void set_changed(ChangedFn changed) { m_changed = changed; }
    void publish();

    bool start();
    bool stop();
    // A mouse button went down or up somewhere while the private cursor is on.
    void after_click();
    // Sleep, user switch or quit: stops on the main thread.
    void system_stop();

    bool active() const { return m_hide_owned || m_background_owned; }
    bool supported() const { return m_supported; }
    const std::optional<std::string>& error() const { return m_error; }

private:
    explicit PrivateCursor(platform::CursorControl& control);

    bool set_background(bool on);
    bool hide_cursor();
    void refresh_after_click(std::uint64_t generation, std::uint64_t click);

    platform::CursorControl& m_control;
    bool m_supported = false;
    bool m_hide_owned = false;
    bool m_background_owned = false;
    bool m_wanted = false;
    bool m_look_alike_made = false;
    std::optional<platform::CursorControl::TimerId> m_timer;
    std::optional<platform::CursorControl::MonitorId> m_local_monitor;
    std::optional<platform::CursorControl::MonitorId> m_global_monitor;
    std::uint64_t m_generation = 0;
    std::uint64_t m_click_sequence = 0;
    ChangedFn m_changed = nullptr;
    std::optional<std::string> m_error;
};

// The texts callers and checks rely on.
inline constexpr const char* k_unavailable_text = "Private cursor control is unavailable on this macOS version";
inline constexpr const char* k_no_mouse_events_text = "Mouse event observation is unavailable";

}  // namespace vorn::cursor_private
