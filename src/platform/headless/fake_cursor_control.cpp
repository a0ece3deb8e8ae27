/*
 * An in-memory cursor control driven by hand. Calls update counters and flags, or return a code
 * set up in fail_codes. Time is a counter that only advance moves, and timers and delayed work run
 * from inside it; click and system_stop call the registered handlers directly.
 */
#include "platform/headless/fake_cursor_control.hpp"

#include <algorithm>

namespace vorn::platform::headless {

std::optional<int> FakeCursorControl::failing(Call call) const {
    auto it = fail_codes.find(call);
    if (it == fail_codes.end()) return std::nullopt;
    return it->second;
}

int FakeCursorControl::set_background_cursor(bool on) {
    // On and off have separate failure entries, so one can fail while the other works. A failing
    // call returns before the state changes.
    if (auto code = failing(on ? Call::background_on : Call::background_off)) return *code;
    background_on = on;
    return 0;
}

int FakeCursorControl::hide_system_cursor() {
    if (auto code = failing(Call::hide)) return *code;
    ++hides;
    return 0;
}

int FakeCursorControl::show_system_cursor() {
    if (auto code = failing(Call::show)) return *code;
    ++shows;
    return 0;
}

void FakeCursorControl::move_look_alike_to_pointer() {
    look_alike_visible = true;
    ++look_alike_moves;
}

CursorControl::TimerId FakeCursorControl::start_repeating(std::chrono::microseconds interval,
                                                          std::function<void()> tick) {
    // Timers and monitors draw from the same counter, so an id never stands for both.
    const auto id = m_next_id++;
    // The first tick is due one full interval from now, not at once.
    m_timers[id] = Timer{interval, m_now + interval, std::move(tick)};
    return id;
}

std::optional<CursorControl::MonitorId> FakeCursorControl::add_button_monitor(Scope scope,
                                                                              std::function<void()> on_button) {
    if ((scope == Scope::local && refuse_local_monitor) || (scope == Scope::global && refuse_global_monitor))
        return std::nullopt;
    const auto id = m_next_id++;
    m_monitors[id] = std::move(on_button);
    return id;
}

void FakeCursorControl::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
    m_delayed.push_back({m_now + delay, std::move(work)});
}

void FakeCursorControl::click() {
    auto monitors = m_monitors;  // a handler may remove monitors
    // Because this walks a copy, a monitor removed by an earlier handler still gets the current
    // click.
    for (auto& [id, fn] : monitors) fn();
}

void FakeCursorControl::system_stop() {
    for (auto& stop : m_stops) stop();
}

void FakeCursorControl::advance(std::chrono::milliseconds by) {
    // Steps from one due time to the next instead of jumping to the end. With a 10 ms timer and
    // work delayed by 10 ms, both set at time 0, advancing 25 ms runs the work at 10, ticks at 10
    // and 20, and leaves the clock at 25.
    const auto end = m_now + by;
    for (;;) {
        // The earliest due item, delayed work before a timer due at the same time.
        std::optional<std::chrono::microseconds> next;
        for (const auto& d : m_delayed) next = next ? std::min(*next, d.due) : d.due;
        for (const auto& [id, t] : m_timers) next = next ? std::min(*next, t.next) : t.next;
        if (!next || *next > end) break;
        // The clock moves before the callback runs, so whatever it schedules counts from its own
        // due time and still runs in this call if due by the end.
        m_now = *next;
        auto due = std::find_if(m_delayed.begin(), m_delayed.end(), [&](const Delayed& d) { return d.due == m_now; });
        if (due != m_delayed.end()) {
            // Moved out and erased first, since the work may add to m_delayed and invalidate the
            // iterator.
            auto work = std::move(due->work);
            m_delayed.erase(due);
            work();
            continue;
        }
        for (auto& [id, t] : m_timers) {
            if (t.next != m_now) continue;
            // Rescheduled and copied before the call, because a tick may stop its own timer. The
            // break avoids using the iterator afterwards; other timers due now are found on the
            // next pass. The interval must be above zero, or a timer that is not stopped would
            // stay due forever.
            t.next += t.interval;
            auto tick = t.tick;
            tick();
            break;
        }
    }
    m_now = end;
}

}  // namespace vorn::platform::headless
