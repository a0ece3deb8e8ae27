/*
 * Stands in for a desktop with a work queue as the main thread, windows kept as plain records, and
 * openers, dialogs and launches that tests script and read back. `HeadlessPlatform::run` makes the
 * calling thread the main one and works through the queue until `quit`. Window calls change the
 * records under a lock, gather the events this causes and pass them to `raise` once the lock is
 * gone. Many of them go through `record`, which logs the call and throws if a test asked for a
 * failure.
 */
#include "platform/headless/headless_platform.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vorn::platform::headless {

HeadlessMainThread::HeadlessMainThread() : m_owner(std::this_thread::get_id()) {}

void HeadlessMainThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_all();
}

bool HeadlessMainThread::is_current() const {
    // The owner can change through `adopt_current_thread`, hence the lock.
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_owner;
}

void HeadlessMainThread::adopt_current_thread() {
    std::lock_guard lock(m_mutex);
    m_owner = std::this_thread::get_id();
}

// Returns how many pieces of work ran, counting those posted by the work itself while this loop
// was going. Work that keeps posting more keeps the loop running.
std::size_t HeadlessMainThread::run_pending() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return count;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Run without the lock, so the work can call `post`, `quit` or `is_current`.
        work();
        ++count;
    }
}

void HeadlessMainThread::run_until_quit() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || !m_queue.empty(); });
            // `quit` does not cut the queue short: the loop leaves when the queue is empty, so
            // work queued before or during the quit still runs.
            if (m_queue.empty()) {
                // Cleared so that a later `run_until_quit` waits again instead of returning at
                // once. `m_quit_requested` stays set, which is why `quit_requested` still answers
                // true afterwards.
                m_quit = false;
                return;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

bool HeadlessMainThread::quit_requested() const {
    std::lock_guard lock(m_mutex);
    return m_quit_requested;
}

void HeadlessMainThread::quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_quit_requested = true;
    }
    m_wake.notify_all();
}

namespace {

// The work area leaves out a strip 25 pixels high at the top: 25 + 1055 = 1080.
Monitor default_monitor() { return {"Headless", {0, 0}, {1920, 1080}, 1.0, {0, 25}, {1920, 1055}}; }

// Rounds to the nearest pixel, halves away from zero: 333 at scale 1.5 is 499.5 and gives 500.
int to_physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// Shared area in square pixels. Taking the max with `left` and `top` makes it 0, not negative,
// when the two lie apart. A 200x100 window at (1820, 0) on a 1920x1080 monitor at the origin
// shares 100 * 100 = 10000. The sum is done in long long because areas outgrow an int sooner than
// lengths do.
long long overlap(const HeadlessWindow& w, const Monitor& m) {
    const long long left = std::max(w.position.x, m.position.x);
    const long long right =
        std::max(left, static_cast<long long>(std::min(w.position.x + w.size.width, m.position.x + m.size.width)));
    const long long top = std::max(w.position.y, m.position.y);
    const long long bottom =
        std::max(top, static_cast<long long>(std::min(w.position.y + w.size.height, m.position.y + m.size.height)));
    return (right - left) * (bottom - top);
}

}  // namespace

HeadlessWindowSystem::HeadlessWindowSystem(const MainThread* main_thread)
    : m_main_thread(main_thread), m_monitors{default_monitor()} {}

void HeadlessWindowSystem::check_thread(const char* call) const {
    // Without a main thread to compare with, calls are taken from any thread.
    if (m_main_thread) assert_on_main_thread(*m_main_thread, call);
}

void HeadlessWindowSystem::check_failure(const std::string& call, const std::string& label) const {
    // Failures are counted under the call and the label joined by a space, as in "show main", the
    // same key that `fail_next` builds.
    auto it = m_failures.find(call + " " + label);
    if (it != m_failures.end() && it->second > 0) {
        // Each failure is used up as it is thrown, so two `fail_next` calls fail the next two
        // matching calls and the third goes through.
        --it->second;
        throw WindowError(call + " failed for " + label);
    }
}

void HeadlessWindowSystem::record(std::string call, const std::string& label, const std::string& values) {
    // The log entry is made before the failure check, so `calls()` shows failed calls too. Queries
    // such as `is_visible` use `check_failure` alone and leave no entry.
    m_calls.push_back(call + " " + label + (values.empty() ? "" : " " + values));
    check_failure(call, label);
}

// Every call on a label comes through here.
HeadlessWindow& HeadlessWindowSystem::get(const std::string& label) {
    // Takes no lock itself: callers hold `m_mutex` already and keep it for as long as they use the
    // reference.
    check_thread("WindowSystem call on a window");
    auto it = m_windows.find(label);
    if (it == m_windows.end()) throw WindowError("window not found: " + label);
    return it->second;
}

const HeadlessWindow& HeadlessWindowSystem::get(const std::string& label) const {
    check_thread("WindowSystem call on a window");
    auto it = m_windows.find(label);
    if (it == m_windows.end()) throw WindowError("window not found: " + label);
    return it->second;
}

// Call this with `m_mutex` released. It locks just long enough to copy the handler, then delivers
// the events in order on the calling thread, so a handler may call back into the window system or
// replace itself. Without a handler the events are dropped.
void HeadlessWindowSystem::raise(std::vector<WindowEvent> events) {
    std::function<void(const WindowEvent&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (!handler) return;
    for (const auto& e : events) handler(e);
}

std::optional<Monitor> HeadlessWindowSystem::monitor_of(const HeadlessWindow& window) const {
    if (m_monitors.empty()) return std::nullopt;
    // As the desktop does: the monitor holding most of the window, else the primary one.
    const Monitor* best = &m_monitors.front();
    long long best_area = 0;
    for (const auto& m : m_monitors) {
        const long long area = overlap(window, m);
        // The strict comparison lets the earlier monitor win a tie and leaves the first one in
        // place when the window touches none.
        if (area > best_area) {
            best = &m;
            best_area = area;
        }
    }
    return *best;
}

void HeadlessWindowSystem::create(const WindowOptions& options) {
    check_thread("WindowSystem::create");
    std::lock_guard lock(m_mutex);
    // Logged before the label is checked, so refused creations are in `calls()` as well.
    record("create", options.label);
    if (options.label.empty()) throw WindowError("a window needs a label");
    if (m_windows.count(options.label) != 0)
        throw WindowError("a window with label `" + options.label + "` already exists");
    HeadlessWindow w;
    w.options = options;
    w.visible = options.visible;
    w.transparent = options.transparent;
    // A window is listed when the application is listed and the window has not opted out.
    // `set_taskbar_presence` applies the same rule to windows that already exist.
    w.in_taskbar = m_listed && !options.skip_taskbar;
    w.icon = m_app_icon ? m_app_icon : m_default_icon;
    w.size = {to_physical(options.width, w.scale_factor), to_physical(options.height, w.scale_factor)};
    if (options.center && !m_monitors.empty()) {
        const Monitor& m = m_monitors.front();
        // Centred in the work area of the first monitor: an 800x600 window on the default one gets
        // x = 1120 / 2 = 560 and y = 25 + 455 / 2 = 252, the half pixel dropped.
        w.position = {m.work_position.x + (m.work_size.width - w.size.width) / 2,
                      m.work_position.y + (m.work_size.height - w.size.height) / 2};
    }
    m_windows.emplace(options.label, std::move(w));
}

bool HeadlessWindowSystem::exists(const std::string& label) const {
    check_thread("WindowSystem::exists");
    std::lock_guard lock(m_mutex);
    return m_windows.count(label) != 0;
}

std::vector<std::string> HeadlessWindowSystem::labels() const {
    check_thread("WindowSystem::labels");
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [label, _] : m_windows) out.push_back(label);
    return out;
}

void HeadlessWindowSystem::show(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("show", label);
    get(label).visible = true;
}

void HeadlessWindowSystem::hide(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("hide", label);
    get(label).visible = false;
}

// Moves the focus and adds the events to `events`, leaving it to the caller to raise them after
// unlocking. The window losing focus is reported before the one gaining it. If the target has the
// focus already, nothing changes and no event is added.
void HeadlessWindowSystem::give_focus(const std::string& label, std::vector<WindowEvent>& events) {
    HeadlessWindow& target = get(label);
    if (target.focused) return;
    for (auto& [other, w] : m_windows) {
        if (!w.focused) continue;
        w.focused = false;
        events.push_back({other, WindowEventKind::focus_changed, false});
    }
    target.focused = true;
    events.push_back({label, WindowEventKind::focus_changed, true});
}

void HeadlessWindowSystem::focus(const std::string& label) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        record("focus", label);
        // Like presenting a window on the desktop: a hidden one is shown as well.
        get(label).visible = true;
        give_focus(label, events);
    }
    raise(std::move(events));
}

// Cuts the window's ties before erasing it, so no other record names a label that is gone. Its
// children stay open and lose their parent. The caller holds the lock and raises the event
// afterwards.
void HeadlessWindowSystem::remove(const std::string& label, std::vector<WindowEvent>& events) {
    HeadlessWindow& w = get(label);
    if (!w.parent.empty()) {
        auto& siblings = get(w.parent).children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), label), siblings.end());
    }
    for (const auto& child : w.children) get(child).parent.clear();
    m_windows.erase(label);
    events.push_back({label, WindowEventKind::destroyed});
}

void HeadlessWindowSystem::close(const std::string& label) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        record("close", label);
        remove(label, events);
    }
    raise(std::move(events));
}

bool HeadlessWindowSystem::is_visible(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    check_failure("is_visible", label);
    return get(label).visible;
}

std::string HeadlessWindowSystem::title(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    return get(label).options.title;
}

// Scripts are stored in the window's record, not run, and no entry is made in `calls()`.
void HeadlessWindowSystem::evaluate_script(const std::string& label, const std::string& script) {
    std::lock_guard lock(m_mutex);
    get(label).scripts.push_back(script);
}

Point HeadlessWindowSystem::outer_position(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    check_failure("outer_position", label);
    return get(label).position;
}

Size HeadlessWindowSystem::outer_size(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    check_failure("outer_size", label);
    return get(label).size;
}

// Windows here have no frame around their content, so the inner position and size equal the outer
// ones.
Point HeadlessWindowSystem::inner_position(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    check_failure("inner_position", label);
    return get(label).position;
}

Size HeadlessWindowSystem::inner_size(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    check_failure("inner_size", label);
    return get(label).size;
}

double HeadlessWindowSystem::scale_factor(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    check_failure("scale_factor", label);
    return get(label).scale_factor;
}

// Moves a window to a physical position and takes all its descendants along by the same distance.
// If a parent goes from (100, 100) to (150, 80), a child at (200, 200) lands at (250, 180). The
// parent's event comes before those of its children, and a move to the same place adds none.
void HeadlessWindowSystem::move_frame(const std::string& label, Point position, std::vector<WindowEvent>& events) {
    HeadlessWindow& w = get(label);
    const int dx = position.x - w.position.x, dy = position.y - w.position.y;
    if (dx == 0 && dy == 0) return;
    w.position = position;
    events.push_back({label, WindowEventKind::moved});
    // Attaching refuses cycles, so this ends.
    for (const auto& child : std::vector<std::string>(w.children)) {
        // Each child is read before it is moved, so its own offset from the parent is kept.
        const Point at = get(child).position;
        move_frame(child, {at.x + dx, at.y + dy}, events);
    }
}

void HeadlessWindowSystem::set_position(const std::string& label, double x, double y) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        record("set_position", label, fmt::format("{},{}", x, y));
        // The given values are logical: (100, 50) at scale 2 becomes (200, 100). The log keeps the
        // logical numbers.
        const double scale = get(label).scale_factor;
        move_frame(label, {to_physical(x, scale), to_physical(y, scale)}, events);
    }
    raise(std::move(events));
}

void HeadlessWindowSystem::set_physical_position(const std::string& label, int x, int y) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        record("set_physical_position", label, fmt::format("{},{}", x, y));
        get(label);
        move_frame(label, {x, y}, events);
    }
    raise(std::move(events));
}

void HeadlessWindowSystem::set_size(const std::string& label, double width, double height) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        record("set_size", label, fmt::format("{},{}", width, height));
        HeadlessWindow& w = get(label);
        // The minimum is applied in logical units, before scaling: asking for a width of 300 with
        // a minimum of 400 at scale 1.5 gives 600 physical pixels.
        const Size size{to_physical(std::max(width, w.options.min_width.value_or(0.0)), w.scale_factor),
                        to_physical(std::max(height, w.options.min_height.value_or(0.0)), w.scale_factor)};
        // Asking for the size the window already has raises no event.
        if (size != w.size) {
            w.size = size;
            events.push_back({label, WindowEventKind::resized});
        }
    }
    raise(std::move(events));
}

void HeadlessWindowSystem::center(const std::string& label) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        record("center", label);
        const HeadlessWindow& w = get(label);
        // Uses the monitor the window is mostly on, whereas `create` centres on the first one.
        // With no monitors the window stays where it is.
        if (auto m = monitor_of(w)) {
            move_frame(label,
                       {m->work_position.x + (m->work_size.width - w.size.width) / 2,
                        m->work_position.y + (m->work_size.height - w.size.height) / 2},
                       events);
        }
    }
    raise(std::move(events));
}

std::optional<Monitor> HeadlessWindowSystem::current_monitor(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    check_failure("current_monitor", label);
    return monitor_of(get(label));
}

std::optional<Monitor> HeadlessWindowSystem::primary_monitor() const {
    std::lock_guard lock(m_mutex);
    if (m_monitors.empty()) return std::nullopt;
    // The first monitor in the list counts as the primary one, so the order given to
    // `set_monitors` matters.
    return m_monitors.front();
}

std::vector<Monitor> HeadlessWindowSystem::monitors() const {
    std::lock_guard lock(m_mutex);
    return m_monitors;
}

// No drag takes place: the call is logged and the label must exist. `user_move` plays the movement
// itself.
void HeadlessWindowSystem::start_dragging(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("start_dragging", label);
    get(label);
}

void HeadlessWindowSystem::attach_child(const std::string& parent, const std::string& child) {
    std::lock_guard lock(m_mutex);
    // Logged under the parent's label with the child as the value, so a failure for this call is
    // set up with the parent's label.
    record("attach_child", parent, child);
    get(parent);
    HeadlessWindow& c = get(child);
    // Walks from the new parent up to the topmost window and refuses if the child is met on the
    // way. With b already below a, attaching a below b visits b, then a, and throws. It also
    // catches a window attached to itself. `move_frame` relies on this to come to an end.
    for (std::string up = parent; !up.empty(); up = get(up).parent) {
        if (up == child) throw WindowError("cannot attach " + child + " below itself");
    }
    // Attaching the same pair twice must not list the child twice, or it would be moved twice with
    // its parent.
    if (c.parent == parent) return;
    // A window has one parent, as a transient window has one owner.
    if (!c.parent.empty()) {
        auto& siblings = get(c.parent).children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    c.parent = parent;
    get(parent).children.push_back(child);
}

void HeadlessWindowSystem::detach_child(const std::string& parent, const std::string& child) {
    std::lock_guard lock(m_mutex);
    record("detach_child", parent, child);
    HeadlessWindow& p = get(parent);
    HeadlessWindow& c = get(child);
    // Detaching a window from one that is not its parent is logged but changes nothing.
    if (c.parent != parent) return;
    c.parent.clear();
    p.children.erase(std::remove(p.children.begin(), p.children.end(), child), p.children.end());
}

void HeadlessWindowSystem::make_floating_panel(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("make_floating_panel", label);
    get(label).floating_panel = true;
}

void HeadlessWindowSystem::make_transparent(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("make_transparent", label);
    HeadlessWindow& w = get(label);
    w.transparent = true;
    // Being transparent and having a solid background exclude each other, so this call and
    // `set_solid_background` each undo the other.
    w.solid_background.reset();
}

void HeadlessWindowSystem::set_solid_background(const std::string& label, double red, double green, double blue) {
    std::lock_guard lock(m_mutex);
    record("set_solid_background", label);
    HeadlessWindow& w = get(label);
    w.transparent = false;
    w.solid_background = std::array<double, 3>{red, green, blue};
}

// Spaces have no counterpart here, so the call is logged and the label checked, nothing more.
void HeadlessWindowSystem::reapply_space_behavior(const std::string& label) {
    std::lock_guard lock(m_mutex);
    record("reapply_space_behavior", label);
    get(label);
}

void HeadlessWindowSystem::set_ignore_cursor_events(const std::string& label, bool ignore) {
    std::lock_guard lock(m_mutex);
    record("set_ignore_cursor_events", label, ignore ? "true" : "false");
    get(label).ignore_cursor_events = ignore;
}

void HeadlessWindowSystem::set_taskbar_presence(bool listed) {
    std::lock_guard lock(m_mutex);
    // Checked before `record`, so a call from the wrong thread leaves no log entry and uses up no
    // injected failure.
    if (m_main_thread != nullptr && !m_main_thread->is_current())
        throw WindowError("the taskbar presence can only be set on the main thread");
    record("set_taskbar_presence", listed ? "true" : "false");
    m_listed = listed;
    for (auto& [_, w] : m_windows) w.in_taskbar = listed && !w.options.skip_taskbar;
}

void HeadlessWindowSystem::set_app_icon(const std::optional<IconImage>& icon) {
    std::lock_guard lock(m_mutex);
    if (m_main_thread != nullptr && !m_main_thread->is_current())
        throw WindowError("the window icon can only be set on the main thread");
    record("set_app_icon", icon ? std::to_string(icon->width) + "x" + std::to_string(icon->height) : "none");
    // Four bytes per pixel: a 32x32 icon needs 4096. The check comes before anything is stored, so
    // a refused icon leaves the current one and the history as they were. The casts make the
    // product be worked out in std::size_t.
    if (icon && icon->rgba.size() != static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4)
        throw WindowError("the icon's size does not match its pixels");
    m_app_icon = icon;
    m_icon_history.push_back(icon);
    // Keeps the latest 256 settings and drops the oldest, so an icon that changes over and over
    // does not grow the history without end. Settings to no icon are kept too.
    if (m_icon_history.size() > 256) m_icon_history.pop_front();
    // Without an application icon the windows fall back to the default one, as in `create` and
    // `set_default_icon`.
    for (auto& [_, w] : m_windows) w.icon = m_app_icon ? m_app_icon : m_default_icon;
}

bool HeadlessWindowSystem::taskbar_listed() const {
    std::lock_guard lock(m_mutex);
    return m_listed;
}

std::optional<IconImage> HeadlessWindowSystem::app_icon() const {
    std::lock_guard lock(m_mutex);
    return m_app_icon;
}

std::vector<std::optional<IconImage>> HeadlessWindowSystem::icon_history() const {
    std::lock_guard lock(m_mutex);
    return {m_icon_history.begin(), m_icon_history.end()};
}

void HeadlessWindowSystem::set_default_icon(std::optional<IconImage> icon) {
    std::lock_guard lock(m_mutex);
    m_default_icon = std::move(icon);
    for (auto& [_, w] : m_windows) w.icon = m_app_icon ? m_app_icon : m_default_icon;
}

void HeadlessWindowSystem::set_event_handler(std::function<void(const WindowEvent&)> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// Gives a copy of the record, so later changes do not show in it. An unknown label answers nullopt
// instead of throwing, and the thread is not checked.
std::optional<HeadlessWindow> HeadlessWindowSystem::window(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> HeadlessWindowSystem::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// The call name must be spelled as the method passes it to `record` or `check_failure`, such as
// "set_size". Calls add up, one failure each. Methods that use neither, such as `title` and
// `evaluate_script`, take no notice.
void HeadlessWindowSystem::fail_next(const std::string& call, const std::string& label) {
    std::lock_guard lock(m_mutex);
    ++m_failures[call + " " + label];
}

void HeadlessWindowSystem::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(m_mutex);
    m_monitors = std::move(monitors);
}

void HeadlessWindowSystem::set_scale_factor(const std::string& label, double scale) {
    std::lock_guard lock(m_mutex);
    HeadlessWindow& w = get(label);
    // Keeps the logical place and size while the pixels change: going from scale 1 to 2 turns a
    // window of 800x600 at (10, 20) into 1600x1200 at (20, 40). Monitors keep their own scale, and
    // no event is raised.
    const double ratio = scale / w.scale_factor;
    w.position = {to_physical(w.position.x, ratio), to_physical(w.position.y, ratio)};
    w.size = {to_physical(w.size.width, ratio), to_physical(w.size.height, ratio)};
    w.scale_factor = scale;
}

// Plays the user closing a window: the request is raised first, then the window is removed and its
// destruction reported. No entry is made in `calls()`. An unknown label throws before any event
// goes out.
void HeadlessWindowSystem::user_close(const std::string& label) {
    {
        std::lock_guard lock(m_mutex);
        get(label);
    }
    raise({{label, WindowEventKind::close_requested}});
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        // The handler ran unlocked and may have closed the window already. Looking again avoids an
        // error for an unknown label and a second destroyed event.
        if (m_windows.count(label) != 0) remove(label, events);
    }
    raise(std::move(events));
}

// Unlike `focus`, this makes no log entry, meets no injected failure and leaves a hidden window
// hidden.
void HeadlessWindowSystem::set_focus_from_user(const std::string& label) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        give_focus(label, events);
    }
    raise(std::move(events));
}

// Takes physical pixels and moves attached children along, as a call from the program would, but
// without a log entry.
void HeadlessWindowSystem::user_move(const std::string& label, Point position) {
    std::vector<WindowEvent> events;
    {
        std::lock_guard lock(m_mutex);
        move_frame(label, position, events);
    }
    raise(std::move(events));
}

// Opens nothing; the address is kept for `opened()`.
void HeadlessOpener::open_url(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(url);
}

std::vector<std::string> HeadlessOpener::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::optional<std::vector<std::string>> HeadlessDialogs::open_files(const OpenFileRequest& request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    // Scripted answers are used up in the order given, one per request. When none is left the
    // answer is nullopt, the same as a scripted nullopt, so a test never waits for a dialog.
    if (m_choices.empty()) return std::nullopt;
    auto choice = std::move(m_choices.front());
    m_choices.pop_front();
    return choice;
}

void HeadlessDialogs::script_open(std::optional<std::vector<std::string>> choice) {
    std::lock_guard lock(m_mutex);
    m_choices.push_back(std::move(choice));
}

std::vector<OpenFileRequest> HeadlessDialogs::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Succeeds every time, as no other instance is looked for. The callback is kept for
// `launch_again`, and a later call replaces it.
bool HeadlessSingleInstance::acquire(const std::vector<std::string>&, SecondLaunch on_second_launch) {
    m_on_second_launch = std::move(on_second_launch);
    return true;
}

// Calls back directly on the calling thread, not through the main thread's queue. Before `acquire`
// has been given a callback it does nothing.
void HeadlessSingleInstance::launch_again(std::vector<std::string> args, std::string cwd) {
    if (m_on_second_launch) m_on_second_launch(std::move(args), std::move(cwd));
}

// Adopts the thread first, so that `on_ready` and all the work after it pass the main thread
// checks. `on_ready` goes to the back of the queue, behind work posted earlier, and still runs if
// `quit` was called before. Blocks until the queue is empty after a quit.
int HeadlessPlatform::run(std::function<void()> on_ready) {
    m_main_thread.adopt_current_thread();
    m_main_thread.post(std::move(on_ready));
    m_main_thread.run_until_quit();
    return 0;
}

void HeadlessPlatform::deliver_message(const std::string& label, std::string message,
                                       std::function<void(std::string)> reply) {
    // Hands the message to the host on the calling thread, without going through the queue.
    m_host.on_message(label, true, std::move(message), std::move(reply));
}

}  // namespace vorn::platform::headless
