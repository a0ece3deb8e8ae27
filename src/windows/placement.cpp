/*
 * Computes where windows go, in logical points, and moves them there. The geometry functions build
 * on one another: hang_clear_of may shorten a height and passes it to hang_under, which asks
 * top_beside for the top edge and ends in fit_in_area. The window functions read pixels from the
 * platform and divide by a scale factor first; keep_in_work_area joins both halves.
 */
#include "windows/placement.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::windows {
namespace {

// Half a point of slack, so rounding left by dividing pixels by a scale factor neither flips a
// choice of side nor causes a needless move.
constexpr double k_tolerance = 0.5;

double fit_axis(double start, double length, double area_start, double area_length) {
    // std::clamp needs its lower bound not above its upper one, which this early return
    // guarantees. Start 1800 and length 400 in an area of 0 to 1920 give 1520.
    if (length >= area_length) return area_start;
    return std::clamp(start, area_start, area_start + area_length - length);
}

LogicalRect logical_area(const platform::Monitor& m) {
    const double s = m.scale_factor > 0 ? m.scale_factor : 1.0;
    // A monitor that reports no work area is free from edge to edge.
    if (m.work_size.width <= 0 || m.work_size.height <= 0)
        return {m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s};
    return {m.work_position.x / s, m.work_position.y / s, m.work_size.width / s, m.work_size.height / s};
}

}  // namespace

LogicalRect fit_in_area(LogicalRect frame, const LogicalRect& area) {
    frame.width = std::min(frame.width, area.width);
    frame.height = std::min(frame.height, area.height);
    frame.x = fit_axis(frame.x, frame.width, area.x, area.width);
    frame.y = fit_axis(frame.y, frame.height, area.y, area.height);
    return frame;
}

double top_beside(const LogicalRect& anchor, double height, double gap, const LogicalRect& area) {
    const double below = anchor.bottom() + gap;
    if (below + height <= area.bottom() + k_tolerance) return below;
    const double above = anchor.y - gap - height;
    if (above >= area.y - k_tolerance) return above;
    // Neither side fits. With an anchor from 100 to 160, gap 10, height 900 and an area from 0 to
    // 1000, there is room for 830 below and 90 above; 170 is wanted and pushed up to 100, over the
    // anchor.
    const double room_below = area.bottom() - below;
    const double room_above = anchor.y - gap - area.y;
    const double wanted = room_below >= room_above ? below : above;
    return fit_axis(wanted, std::min(height, area.height), area.y, area.height);
}

LogicalRect hang_under(const LogicalRect& anchor, double width, double height, double gap, const LogicalRect& area) {
    const double h = std::min(height, area.height);
    LogicalRect frame{anchor.x + (anchor.width - width) * 0.5, top_beside(anchor, h, gap, area), width, h};
    return fit_in_area(frame, area);
}

LogicalRect hang_clear_of(const LogicalRect& anchor, double width, double height, double shortest, double gap,
                          const LogicalRect& area) {
    const double room = std::max(area.bottom() - (anchor.bottom() + gap), anchor.y - gap - area.y);
    // In that same case with `shortest` 500, 900 is cut to 830, which then fits exactly below at
    // 170. With `shortest` 850 it stays 900 and covers the anchor.
    if (height > room + k_tolerance && room + k_tolerance >= shortest) height = room;
    return hang_under(anchor, width, height, gap, area);
}

LogicalRect window_frame(platform::WindowSystem& windows, const std::string& label) {
    const double s = windows.scale_factor(label);
    const auto pos = windows.outer_position(label);
    const auto size = windows.outer_size(label);
    return {pos.x / s, pos.y / s, size.width / s, size.height / s};
}

std::optional<LogicalRect> work_area_of(platform::WindowSystem& windows, const std::string& label) {
    try {
        if (windows.exists(label)) {
            if (auto m = windows.current_monitor(label)) return logical_area(*m);
        }
        // A window off every monitor belongs to the primary one.
        if (auto m = windows.primary_monitor()) return logical_area(*m);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void keep_in_work_area(platform::WindowSystem& windows, const std::string& label) {
    try {
        const auto area = work_area_of(windows, label);
        if (!area) return;
        const LogicalRect frame = window_frame(windows, label);
        const LogicalRect fitted = fit_in_area(frame, *area);
        // Size and position are checked apart: a frame 500 wide at 1500, in an area from 0 to
        // 1920, keeps its size and is only moved, to 1420.
        if (fitted.width < frame.width - k_tolerance || fitted.height < frame.height - k_tolerance)
            windows.set_size(label, fitted.width, fitted.height);
        if (std::abs(fitted.x - frame.x) > k_tolerance || std::abs(fitted.y - frame.y) > k_tolerance)
            windows.set_position(label, fitted.x, fitted.y);
    } catch (const std::exception&) {
    }
}

}  // namespace vorn::windows
