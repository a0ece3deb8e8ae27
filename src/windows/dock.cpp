#include "windows/dock.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "windows/dock_state.hpp"
#include "windows/visibility.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorn::windows {
namespace {

auto log() { return support::logger("vorn::windows"); }

constexpr double k_gap = 10.0;
constexpr double k_min_width = 300.0;
constexpr double k_resize_tolerance = 0.5;
constexpr double k_two_row_input_width = 700.0;

struct Anchor {
    double cx = 0;  // horizontal centre of "main"
    double y0 = 0;  // ten points below its bottom edge
};

// A window's frame in logical points of its own scale factor.
struct LogicalFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

LogicalFrame read_frame(platform::WindowSystem& windows, const std::string& label) {
    const double s = windows.scale_factor(label);
    const auto pos = windows.outer_position(label);
    const auto size = windows.outer_size(label);
    return {pos.x / s, pos.y / s, size.width / s, size.height / s};
}

LogicalFrame read_size(platform::WindowSystem& windows, const std::string& label) {
    const double s = windows.scale_factor(label);
    const auto size = windows.outer_size(label);
    return {0, 0, size.width / s, size.height / s};
}

void require_main(platform::WindowSystem& windows) {
    if (!windows.exists("main")) throw CommandError("main window not found");
}

bool shown(App& app, std::string_view label) {
    const std::string l(label);
    return app.platform().windows().exists(l) && is_window_visible(app, l);
}

bool docked(const DockLayout& layout, DockWindowKind kind) {
    switch (kind) {
        case DockWindowKind::context: return layout.context;
        case DockWindowKind::input: return layout.input;
        case DockWindowKind::listen: return layout.listen;
    }
    return false;
}

DockLayout read_layout(App& app) {
    return app.state<DockState>().layout.with([](DockLayout& l) { return l; });
}

double layout_dock_row(App& app, const std::vector<DockWindowKind>& members, Anchor anchor,
                       std::optional<double> available) {
    auto& windows = app.platform().windows();
    require_main(windows);
    const DockLayout layout = read_layout(app);

    struct Kept {
        std::string label;
        double width;
        double target;
    };
    std::vector<Kept> kept;
    for (auto member : members) {
        const std::string label(dock_window_label(member));
        if (!docked(layout, member) || !shown(app, label)) continue;
        const double width = read_size(windows, label).width;
        kept.push_back({label, width, width});
    }
    if (kept.empty()) return anchor.y0;

    const double gaps = static_cast<double>(kept.size() - 1) * k_gap;
    double sum = 0;
    for (const auto& k : kept) sum += k.width;
    // Only the windows shrink; the gaps keep their size, and the floor may
    // leave the row wider than the work area.
    if (available && sum + gaps > *available) {
        const double factor = std::clamp(*available / (sum + gaps), 0.0, 1.0);
        for (auto& k : kept) k.target = std::max(std::floor(k.width * factor), k_min_width);
    }
    double total = 0;
    for (const auto& k : kept) total += k.target;

    double x = anchor.cx - (total + gaps) / 2;
    double tallest = 0;
    for (const auto& k : kept) {
        const double height = read_size(windows, k.label).height;
        // A reflow that changes nothing resizes nothing.
        if (std::abs(k.target - k.width) > k_resize_tolerance) windows.set_size(k.label, k.target, height);
        windows.set_position(k.label, x, anchor.y0);
        tallest = std::max(tallest, height);
        x += k.target + k_gap;
    }
    return anchor.y0 + tallest + k_gap;
}

double layout_dock_two_rows(App& app, Anchor anchor, std::optional<double> available) {
    auto& windows = app.platform().windows();
    require_main(windows);
    const double y1 = layout_dock_row(app, {DockWindowKind::listen}, anchor, available);

    // The second row is neither shrunk nor resized.
    struct Kept {
        std::string label;
        LogicalFrame size;
    };
    std::vector<Kept> kept;
    for (auto member : {DockWindowKind::context, DockWindowKind::input}) {
        const std::string label(dock_window_label(member));
        if (shown(app, label)) kept.push_back({label, read_size(windows, label)});
    }
    if (kept.empty()) return y1;
    double total = 0;
    for (const auto& k : kept) total += k.size.width;
    double x = anchor.cx - (total + static_cast<double>(kept.size() - 1) * k_gap) / 2;
    double tallest = 0;
    for (const auto& k : kept) {
        windows.set_position(k.label, x, y1);
        tallest = std::max(tallest, k.size.height);
        x += k.size.width + k_gap;
    }
    return y1 + tallest + k_gap;
}

void redock_on_reopen(App& app, DockWindowKind member) {
    app.platform().main_thread().post([&app, member] {
        try {
            dock_window(app, member);
        } catch (const std::exception& e) {
            log()->error("Failed to re-dock {} window on reopen: {}", dock_window_label(member), e.what());
        }
    });
}

}  // namespace

std::string_view dock_window_label(DockWindowKind kind) {
    switch (kind) {
        case DockWindowKind::context: return "context";
        case DockWindowKind::input: return "input";
        case DockWindowKind::listen: return "listen";
    }
    return "";
}

std::optional<DockWindowKind> dock_window_kind(std::string_view text) {
    for (auto kind : {DockWindowKind::context, DockWindowKind::input, DockWindowKind::listen}) {
        if (dock_window_label(kind) == text) return kind;
    }
    return std::nullopt;
}

double reflow_docked_windows(App& app) {
    auto& windows = app.platform().windows();
    require_main(windows);
    const double s = windows.scale_factor("main");
    const auto pos = windows.outer_position("main");
    const auto size = windows.outer_size("main");

    std::optional<double> available;
    try {
        if (auto monitor = windows.current_monitor("main")) available = monitor->work_size.width / s;
    } catch (const std::exception&) {
        // Without a monitor the stack is laid out unshrunk.
    }
    const Anchor anchor{pos.x / s + (size.width / s) * 0.5, pos.y / s + size.height / s + k_gap};

    const DockLayout layout = read_layout(app);
    const bool two_rows = layout.listen && layout.context && layout.input && shown(app, "listen") &&
                          shown(app, "context") && shown(app, "input") &&
                          read_size(windows, "input").width > k_two_row_input_width;
    if (two_rows) return layout_dock_two_rows(app, anchor, available);
    return layout_dock_row(app, {DockWindowKind::listen, DockWindowKind::context, DockWindowKind::input}, anchor,
                           available);
}

std::optional<LogicalPoint> initial_docked_position(App& app) {
    auto& windows = app.platform().windows();
    if (!windows.exists("main")) return std::nullopt;
    try {
        const LogicalFrame main = read_frame(windows, "main");
        return LogicalPoint{main.x + main.width * 0.5 - 300.0, main.y + main.height + k_gap};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

double dock_window(App& app, DockWindowKind member) {
    app.state<DockState>().layout.with([member](DockLayout& l) {
        if (member == DockWindowKind::listen) l.listen = true;
        if (member == DockWindowKind::input) l.input = true;
        if (member == DockWindowKind::context) l.context = true;
    });
    const std::string label(dock_window_label(member));
    auto& windows = app.platform().windows();
    if (windows.exists("main") && windows.exists(label)) attach_child_window(app, "main", label);
    return reflow_docked_windows(app);
}

void redock_listen_on_reopen(App& app) { redock_on_reopen(app, DockWindowKind::listen); }
void redock_input_on_reopen(App& app) { redock_on_reopen(app, DockWindowKind::input); }

// On X11 a child is a transient window of its parent that the window system
// moves along with it; the floating-panel settings already keep it above.
void attach_child_window(App& app, const std::string& parent, const std::string& child) {
    try {
        app.platform().windows().attach_child(parent, child);
    } catch (const std::exception& e) {
        log()->debug("[dock] attaching {} to {} failed: {}", child, parent, e.what());
    }
}

void detach_child_window(App& app, const std::string& parent, const std::string& child) {
    try {
        app.platform().windows().detach_child(parent, child);
    } catch (const std::exception& e) {
        log()->debug("[dock] detaching {} from {} failed: {}", child, parent, e.what());
    }
}

}  // namespace vorn::windows
