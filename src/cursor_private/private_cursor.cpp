#include "cursor_private/private_cursor.hpp"

#include <fmt/format.h>

namespace vorn::cursor_private {
namespace {

constexpr auto k_follow_interval = std::chrono::microseconds(1'000'000 / 120);
// A click makes some desktops show the system cursor again; hiding it once
// more shortly after the last button event keeps it hidden.
constexpr auto k_click_refresh_delay = std::chrono::milliseconds(20);

}  // namespace

PrivateCursor::PrivateCursor(platform::CursorControl& control) : m_control(control) {}

std::shared_ptr<PrivateCursor> PrivateCursor::create(platform::CursorControl& control) {
    std::shared_ptr<PrivateCursor> cursor(new PrivateCursor(control));
    cursor->m_supported = control.background_facility_available();
    // Watched whether or not the facility exists.
    control.on_system_stop([weak = std::weak_ptr<PrivateCursor>(cursor)] {
        if (auto self = weak.lock()) self->system_stop();
    });
    return cursor;
}

void PrivateCursor::publish() {
    if (m_changed) m_changed(active(), m_supported, m_error ? m_error->c_str() : nullptr);
}

bool PrivateCursor::set_background(bool on) {
    if (!m_supported) return false;
    const int code = m_control.set_background_cursor(on);
    if (code == 0) {
        m_background_owned = on;
        return true;
    }
    m_error = fmt::format("Background cursor control failed ({})", code);
    return false;
}

bool PrivateCursor::hide_cursor() {
    const int code = m_control.hide_system_cursor();
    m_hide_owned = code == 0;
    if (!m_hide_owned) m_error = fmt::format("Cursor hide failed ({})", code);
    return m_hide_owned;
}

bool PrivateCursor::start() {
    m_error.reset();
    if (!m_supported) {
        m_error = k_unavailable_text;
        publish();
        return false;
    }
    if (!m_look_alike_made) {
        m_control.ensure_look_alike();
        m_look_alike_made = true;
    }
    if (!set_background(true)) {
        publish();
        return false;
    }
    if (!hide_cursor()) {
        auto why = m_error;
        stop();
        m_error = why;
        publish();
        return false;
    }
    m_wanted = true;
    ++m_generation;
    m_control.move_look_alike_to_pointer();

    std::weak_ptr<PrivateCursor> weak = weak_from_this();
    m_timer = m_control.start_repeating(k_follow_interval, [weak] {
        if (auto self = weak.lock()) self->m_control.move_look_alike_to_pointer();
    });
    auto on_button = [weak] {
        if (auto self = weak.lock()) self->after_click();
    };
    m_local_monitor = m_control.add_button_monitor(platform::CursorControl::Scope::local, on_button);
    m_global_monitor = m_control.add_button_monitor(platform::CursorControl::Scope::global, on_button);
    if (!m_local_monitor || !m_global_monitor) {
        stop();
        m_error = k_no_mouse_events_text;
        publish();
        return false;
    }
    publish();
    return true;
}

bool PrivateCursor::stop() {
    m_wanted = false;
    ++m_generation;  // pending click refreshes see it and do nothing
    for (auto* monitor : {&m_local_monitor, &m_global_monitor}) {
        if (*monitor) m_control.remove_button_monitor(**monitor);
        monitor->reset();
    }
    m_error.reset();
    if (m_hide_owned) {
        const int code = m_control.show_system_cursor();
        if (code == 0) {
            m_hide_owned = false;
        } else {
            // The look-alike keeps following so the user still sees a pointer.
            m_error = fmt::format("Cursor restore failed ({})", code);
        }
    }
    if (!m_hide_owned && m_background_owned) set_background(false);
    if (!m_hide_owned) {
        if (m_timer) m_control.stop_repeating(*m_timer);
        m_timer.reset();
        if (m_look_alike_made) m_control.order_out_look_alike();
    }
    publish();
    return !m_hide_owned && !m_background_owned;
}

void PrivateCursor::after_click() {
    if (!m_wanted) return;
    const auto generation = m_generation;
    const auto click = ++m_click_sequence;
    m_control.run_after(k_click_refresh_delay, [self = shared_from_this(), generation, click] {
        self->refresh_after_click(generation, click);
    });
}

void PrivateCursor::refresh_after_click(std::uint64_t generation, std::uint64_t click) {
    // Only the latest click of the current start refreshes.
    if (!m_wanted || generation != m_generation || click != m_click_sequence) return;
    std::string message;
    if (const int code = m_control.show_system_cursor(); code != 0) {
        message = fmt::format("Cursor refresh failed ({})", code);
    } else {
        m_hide_owned = false;
        if (hide_cursor()) return;
        message = m_error.value_or("");
    }
    stop();
    m_error = message;
    publish();
}

void PrivateCursor::system_stop() { stop(); }

}  // namespace vorn::cursor_private
