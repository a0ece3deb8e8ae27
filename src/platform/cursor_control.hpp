#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vorn::platform {

// What the private cursor needs of a desktop: a facility that keeps the system
// cursor hidden while the app is in the background, the system cursor itself,
// a look-alike pointer in a window left out of screen captures, and a few
// main-loop services. Every call is made on the main thread. Result codes are
// the desktop's own: 0 means success.
class CursorControl {
public:
    virtual ~CursorControl() = default;

    // Whether the background-cursor facility exists on this desktop. Without
    // it the private cursor is unsupported and nothing else here is called.
    virtual bool background_facility_available() = 0;
    virtual int set_background_cursor(bool on) = 0;

    virtual int hide_system_cursor() = 0;
    virtual int show_system_cursor() = 0;

    // The look-alike: made once, then moved under the pointer (the system
    // arrow's hot spot taken into account) and brought to the front, or
    // ordered out.
    virtual void ensure_look_alike() = 0;
    virtual void move_look_alike_to_pointer() = 0;
    virtual void order_out_look_alike() = 0;

    using TimerId = std::uint64_t;
    // A repeating timer on the main loop, running in every loop mode.
    virtual TimerId start_repeating(std::chrono::microseconds interval, std::function<void()> tick) = 0;
    virtual void stop_repeating(TimerId id) = 0;

    // Watchers of mouse-button presses and releases (no moves, drags or
    // scrolls), inside the app or anywhere on the desktop. nullopt when the
    // desktop refuses one.
    enum class Scope { local, global };
    using MonitorId = std::uint64_t;
    virtual std::optional<MonitorId> add_button_monitor(Scope scope, std::function<void()> on_button) = 0;
    virtual void remove_button_monitor(MonitorId id) = 0;

    // Runs `work` once on the main loop after `delay`.
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    // Calls `stop` on the main thread when the machine goes to sleep, the user
    // session is switched away or the app terminates (hopping there when the
    // desktop reports it on another thread).
    virtual void on_system_stop(std::function<void()> stop) = 0;
};

}  // namespace vorn::platform
