#pragma once

#include "platform/cursor_control.hpp"

namespace vorn::platform::linux_desktop {

// X11 has no background-cursor facility and cannot keep a window out of a
// screen capture; capture tools also draw the server's cursor image
// themselves, so hiding it would not take the pointer out of a share. The
// facility is reported missing and nothing here touches the pointer.
class X11CursorControl final : public CursorControl {
public:
    bool background_facility_available() override;
    int set_background_cursor(bool) override { return k_unavailable; }
    int hide_system_cursor() override { return k_unavailable; }
    int show_system_cursor() override { return k_unavailable; }
    void ensure_look_alike() override {}
    void move_look_alike_to_pointer() override {}
    void order_out_look_alike() override {}
    TimerId start_repeating(std::chrono::microseconds, std::function<void()>) override { return 0; }
    void stop_repeating(TimerId) override {}
    std::optional<MonitorId> add_button_monitor(Scope, std::function<void()>) override { return std::nullopt; }
    void remove_button_monitor(MonitorId) override {}
    void run_after(std::chrono::milliseconds, std::function<void()>) override {}
    void on_system_stop(std::function<void()>) override {}

private:
    static constexpr int k_unavailable = -1;
};

}  // namespace vorn::platform::linux_desktop
