/*
 * Arranges the docked windows in one or two rows beside "main". DockState holds which members are
 * docked; reflow_docked_windows reads it together with the frame of "main" and its work area,
 * picks the layout, and the row functions gather the visible members, shrink them and place them.
 * dock_window sets a member's flag, attaches the window to "main" and then reflows, and the redock
 * functions post that same step to the main thread. Window sizes are read anew for every layout,
 * so a window resized elsewhere is laid out at its present size.
 */
#include "windows/dock.hpp"

#include "core/app.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "platform/window_labels.hpp"
#include "support/log.hpp"
#include "windows/dock_state.hpp"
#include "windows/placement.hpp"
#include "windows/visibility.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorn::windows {
namespace {

auto log() { return support::logger("vorn::windows"); }

constexpr double k_gap = 10.0;
constexpr double k_min_width = 300.0;
// A width that changes by half a point or less counts as unchanged, which absorbs fractions left
// by dividing pixels by the scale factor.
constexpr double k_resize_tolerance = 0.5;
// The input window must be wider than this for two rows: at exactly 700 the stack stays in one
// row, at the catalogue's 760 it may split.
constexpr double k_two_row_input_width = 700.0;

// A window's frame in logical points of its own scale factor.
struct LogicalFrame {
    double x = 0, y = 0, width = 0, height = 0;
};

// The window system answers in pixels, so everything is divided by the window's own scale factor:
// 1500 pixels at a factor of 1.5 are 1000 points.
LogicalFrame read_frame(platform::WindowSystem& windows, const std::string& label) {
    const double s = windows.scale_factor(label);
    const auto pos = windows.outer_position(label);
    const auto size = windows.outer_size(label);
    return {pos.x / s, pos.y / s, size.width / s, size.height / s};
}

// Leaves the position at 0, 0, for callers that need just the size.
LogicalFrame read_size(platform::WindowSystem& windows, const std::string& label) {
    const double s = windows.scale_factor(label);
    const auto size = windows.outer_size(label);
    return {0, 0, size.width / s, size.height / s};
}

void require_main(platform::WindowSystem& windows) {
    if (!windows.exists(platform::k_main_window)) throw CommandError("main window not found");
}

bool shown(App& app, std::string_view label) {
    const std::string l(label);
    // Existence is tested first, so a window not yet created counts as not shown and its
    // visibility is not asked for.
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
    // Returns a copy, so the window calls that follow do not run inside with().
    return app.state<DockState>().layout.with([](DockLayout& l) { return l; });
}

// The frame of "main", the work area beside it and the stack's shrink bound.
struct Placement {
    LogicalRect main;
    std::optional<LogicalRect> area;
};

// The row's left edge: centred on "main", then pushed into the work area.
double row_start(const Placement& at, double row_width) {
    // With "main" at x 100 and 1200 wide, a row of 1000 starts at 100 + 600 - 500 = 200.
    const double x = at.main.x + at.main.width * 0.5 - row_width / 2;
    if (!at.area) return x;
    // Both rectangles get a height of 0, so this fits the row sideways and leaves the vertical
    // place to block_top.
    return fit_in_area({x, 0, row_width, 0}, {at.area->x, 0, at.area->width, 0}).x;
}

// The top of a block `height` high: under "main", or where it fits in the work area.
double block_top(const Placement& at, double height) {
    if (!at.area) return at.main.bottom() + k_gap;
    return top_beside(at.main, height, k_gap, *at.area);
}

struct RowMember {
    std::string label;
    double width;   // as it is now
    double target;  // as laid out
    double height;
};

// Keeps the order of `members`, which becomes the order from left to right. Hidden or missing
// windows are left out in either case; need_docked also leaves out those whose flag is not set.
std::vector<RowMember> docked_members(App& app, const std::vector<DockWindowKind>& members, bool need_docked) {
    auto& windows = app.platform().windows();
    const DockLayout layout = read_layout(app);
    std::vector<RowMember> kept;
    for (auto member : members) {
        const std::string label(dock_window_label(member));
        if ((need_docked && !docked(layout, member)) || !shown(app, label)) continue;
        const LogicalFrame size = read_size(windows, label);
        // The target starts as the present width, so a row that is not shrunk keeps its sizes.
        kept.push_back({label, size.width, size.width, size.height});
    }
    return kept;
}

// Gives 0 for an empty row.
double tallest_of(const std::vector<RowMember>& row) {
    double tallest = 0;
    for (const auto& k : row) tallest = std::max(tallest, k.height);
    return tallest;
}

// Only the windows shrink; the gaps keep their size, and the floor may leave
// the row wider than the work area.
void shrink_to(std::vector<RowMember>& row, std::optional<double> available) {
    // An empty row must leave here, because size() - 1 below is unsigned and would wrap round to a
    // huge number. Without a work area there is nothing to shrink to.
    if (row.empty() || !available) return;
    const double gaps = static_cast<double>(row.size() - 1) * k_gap;
    double sum = 0;
    for (const auto& k : row) sum += k.width;
    if (sum + gaps <= *available) return;
    const double factor = std::clamp(*available / (sum + gaps), 0.0, 1.0);
    // At a factor of 0.75 a width of 760 becomes 570, while 320 would become 240 and is held at
    // 300. The floor also lifts a window that was narrower than 300 before.
    for (auto& k : row) k.target = std::max(std::floor(k.width * factor), k_min_width);
}

// Places the row with its top at `top` (its windows' bottoms level with the
// tallest one's when the row hangs above "main").
void place_row(App& app, std::vector<RowMember>& row, const Placement& at, double top, bool resize) {
    auto& windows = app.platform().windows();
    double total = 0;
    for (const auto& k : row) total += k.target;
    // The empty case is kept apart because the unsigned size() - 1 would wrap round.
    const double gaps = row.empty() ? 0 : static_cast<double>(row.size() - 1) * k_gap;
    double x = row_start(at, total + gaps);
    const double tallest = tallest_of(row);
    // A row above "main" lines up along its bottom edge. With its top at 50 and heights of 520 and
    // 400, the windows go to y 50 and 170, and both end at 570.
    const bool above = top < at.main.y;
    for (const auto& k : row) {
        // A reflow that changes nothing resizes nothing.
        if (resize && std::abs(k.target - k.width) > k_resize_tolerance) windows.set_size(k.label, k.target, k.height);
        windows.set_position(k.label, x, above ? top + tallest - k.height : top);
        // Moves on by the target width, which is also the width the row was centred with.
        x += k.target + k_gap;
    }
}

// Lays out the docked, visible members side by side and returns the y one gap below them. With no
// such member it returns the place one gap under "main", and no window is moved.
double layout_dock_row(App& app, const std::vector<DockWindowKind>& members, const Placement& at) {
    require_main(app.platform().windows());
    auto row = docked_members(app, members, true);
    if (row.empty()) return at.main.bottom() + k_gap;
    shrink_to(row, at.area ? std::optional<double>(at.area->width) : std::nullopt);
    const double tallest = tallest_of(row);
    const double top = block_top(at, tallest);
    place_row(app, row, at, top, true);
    return top + tallest + k_gap;
}

double layout_dock_two_rows(App& app, const Placement& at) {
    require_main(app.platform().windows());
    auto first = docked_members(app, {DockWindowKind::listen}, true);
    shrink_to(first, at.area ? std::optional<double>(at.area->width) : std::nullopt);
    // The second row is neither shrunk nor resized.
    auto second = docked_members(app, {DockWindowKind::context, DockWindowKind::input}, false);
    // Each row's height includes the gap after it. With a first row of 520 and a second of 400, h1
    // is 530 and h2 is 410.
    const double h1 = first.empty() ? 0 : tallest_of(first) + k_gap;
    const double h2 = second.empty() ? 0 : tallest_of(second) + k_gap;
    // The sum is 0 just when both rows are empty, since a row with a window in it adds at least
    // its gap.
    if (h1 + h2 == 0) return at.main.bottom() + k_gap;
    // The last gap is not part of the block that has to fit: 530 + 410 - 10 = 930. The second row
    // then starts at top + 530, and the result is top + 940.
    const double top = block_top(at, h1 + h2 - k_gap);
    place_row(app, first, at, top, true);
    place_row(app, second, at, top + h1, false);
    return top + h1 + h2;
}

void redock_on_reopen(App& app, DockWindowKind member) {
    // The task runs after this function has returned, so the App must outlive it. By then no
    // caller is left to take an exception, which is why it is caught and logged inside the task.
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
        case DockWindowKind::context: return platform::k_context_window;
        case DockWindowKind::input: return platform::k_input_window;
        case DockWindowKind::listen: return platform::k_listen_window;
    }
    return "";
}

// Searches through dock_window_label, so text and enum value agree in both directions without a
// second list.
std::optional<DockWindowKind> dock_window_kind(std::string_view text) {
    for (auto kind : {DockWindowKind::context, DockWindowKind::input, DockWindowKind::listen}) {
        if (dock_window_label(kind) == text) return kind;
    }
    return std::nullopt;
}

double reflow_docked_windows(App& app) {
    auto& windows = app.platform().windows();
    require_main(windows);
    // Without a monitor the stack is laid out unshrunk, under "main".
    const Placement at{window_frame(windows, platform::k_main_window), work_area_of(windows, platform::k_main_window)};

    const DockLayout layout = read_layout(app);
    // Two rows need all three members docked and shown. The order of the tests matters: the input
    // window's size is read last, once shown() has confirmed that the window exists.
    const bool two_rows = layout.listen && layout.context && layout.input && shown(app, platform::k_listen_window) &&
                          shown(app, platform::k_context_window) && shown(app, platform::k_input_window) &&
                          read_size(windows, platform::k_input_window).width > k_two_row_input_width;
    if (two_rows) return layout_dock_two_rows(app, at);
    return layout_dock_row(app, {DockWindowKind::listen, DockWindowKind::context, DockWindowKind::input}, at);
}

std::optional<LogicalPoint> initial_docked_position(App& app, DockWindowKind member) {
    auto& windows = app.platform().windows();
    if (!windows.exists(platform::k_main_window)) return std::nullopt;
    try {
        const LogicalFrame main = read_frame(windows, platform::k_main_window);
        // With "main" at 100, 50 and 1200 x 800 in size, this gives x 100 + 600 - 300 = 400 and y
        // 50 + 800 + 10 = 860, before the work area is taken into account.
        LogicalRect frame{main.x + main.width * 0.5 - 300.0, main.y + main.height + k_gap, 0, 0};
        // A member that has no window yet keeps a size of 0 x 0, so just its corner is fitted into
        // the work area.
        if (windows.exists(std::string(dock_window_label(member)))) {
            const LogicalFrame size = read_size(windows, std::string(dock_window_label(member)));
            frame.width = size.width;
            frame.height = size.height;
        }
        if (auto area = work_area_of(windows, platform::k_main_window)) {
            frame.y = top_beside({main.x, main.y, main.width, main.height}, frame.height, k_gap, *area);
            frame = fit_in_area(frame, *area);
        }
        return LogicalPoint{frame.x, frame.y};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

double dock_window(App& app, DockWindowKind member) {
    // The flag has to be set before the reflow, which reads the layout again and leaves out
    // undocked members in a single row. It stays set even if the reflow throws.
    app.state<DockState>().layout.with([member](DockLayout& l) {
        if (member == DockWindowKind::listen) l.listen = true;
        if (member == DockWindowKind::input) l.input = true;
        if (member == DockWindowKind::context) l.context = true;
    });
    const std::string label(dock_window_label(member));
    auto& windows = app.platform().windows();
    // If "main" is missing the attaching is skipped, and the reflow below then throws "main window
    // not found".
    if (windows.exists(platform::k_main_window) && windows.exists(label))
        attach_child_window(app, platform::k_main_window, label);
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
        // A failed attach does not stop the docking: dock_window still goes on to place the window
        // in the stack.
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
