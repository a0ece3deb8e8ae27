#pragma once

#include "platform/cursor_control.hpp"

#include <map>
#include <vector>

namespace vorn::platform::headless {

// A desktop's cursor facilities for tests: supported or not, any call failing
// with a chosen code, counts of hides and shows, clicks delivered by hand and
// time moved on by hand (`advance`). Unsupported unless told, like X11.
class FakeCursorControl final : public CursorControl {
public:
    enum class Call { background_on, background_off, hide, show };

    bool supported = false;
    std::map<Call, int> fail_codes;  // a call listed here answers its code
    bool refuse_local_monitor = false;
    bool refuse_global_monitor = false;

    int hides = 0;
    int shows = 0;
    bool background_on = false;
    bool look_alike_made = false;
    bool look_alike_visible = false;
    int look_alike_moves = 0;

    // hides - shows: what the system cursor's hide count moved by.
    int hide_balance() const { return hides - shows; }
    std::size_t monitors() const { return m_monitors.size(); }
    bool timer_running() const { return !m_timers.empty(); }

    // A mouse button event, seen by every monitor.
    void click();
    // The machine goes to sleep (or the user switches away, or the app quits).
    void system_stop();
    // Moves the clock on, running due delayed work and timer ticks in time order.
    void advance(std::chrono::milliseconds by);

    bool background_facility_available() override { return supported; }
    int set_background_cursor(bool on) override;
    int hide_system_cursor() override;
    int show_system_cursor() override;
    void ensure_look_alike() override { look_alike_made = true; }
    void move_look_alike_to_pointer() override;
    void order_out_look_alike() override { look_alike_visible = false; }
    TimerId start_repeating(std::chrono::microseconds interval, std::function<void()> tick) override;
    void stop_repeating(TimerId id) override { m_timers.erase(id); }
    std::optional<MonitorId> add_button_monitor(Scope scope, std::function<void()> on_button) override;
    void remove_button_monitor(MonitorId id) override { m_monitors.erase(id); }
    void run_after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void on_system_stop(std::function<void()> stop) override { m_stops.push_back(std::move(stop)); }

private:
    struct Timer {
        std::chrono::microseconds interval;
        std::chrono::microseconds next;
        std::function<void()> tick;
    };
    struct Delayed {
        std::chrono::microseconds due;
        std::function<void()> work;
    };
    std::optional<int> failing(Call call) const;

    std::chrono::microseconds m_now{0};
    std::uint64_t m_next_id = 1;
    std::map<TimerId, Timer> m_timers;
    std::map<MonitorId, std::function<void()>> m_monitors;
    std::vector<Delayed> m_delayed;
    std::vector<std::function<void()>> m_stops;
};

}  // namespace vorn::platform::headless
