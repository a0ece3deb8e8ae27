#pragma once

#include "platform/icon_image.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::platform {

// The options a window is built with; sizes in logical points.
struct WindowOptions {
    std::string label;
    std::string url;  // a path of the app's scheme ("index.html", "/#/listen") or a full URL
    std::string title;
    double width = 800.0;
    double height = 600.0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool content_protected = false;
    bool focus = true;
    bool center = false;
    // Out of the taskbar and pager even while the app is listed there (the
    // floating panels); every window is out while the app is not listed.
    bool skip_taskbar = false;
    // The page records the microphone itself: it runs in a web process of its
    // own. The other windows share one process, which would let only one of
    // its pages capture at a time.
    bool own_web_process = false;
    std::string init_script;  // runs before the page's own scripts on every load, in this window only
};

inline WindowOptions window_options(std::string label, std::string url = {}, std::string title = {}) {
    WindowOptions o;
    o.label = std::move(label);
    o.url = std::move(url);
    o.title = std::move(title);
    return o;
}

// Physical pixels unless said otherwise.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
struct Monitor {
    std::string name;
    Point position;
    Size size;
    double scale_factor = 1.0;
    Point work_position;  // the area left free by panels and docks
    Size work_size;
    // A camera housing at the top of the screen, in logical points: the safe
    // area's top inset and the widths of the menu-bar areas left and right of
    // it. No X11 screen reports one: all three stay 0 there.
    double safe_area_top = 0.0;
    double auxiliary_top_left_width = 0.0;
    double auxiliary_top_right_width = 0.0;
};

enum class WindowEventKind { focus_changed, close_requested, moved, resized, destroyed };
struct WindowEvent {
    std::string label;
    WindowEventKind kind;
    bool focused = false;  // for focus_changed
};

// The macOS panel settings the app's floating windows are given. Kept as
// named values for the macOS implementation; X11 maps each to its nearest
// meaning (see the Linux window system).
namespace panel {
inline constexpr unsigned k_style_mask_nonactivating = 128;
inline constexpr unsigned k_collection_behavior = 273;  // all Spaces + stationary + full-screen auxiliary
inline constexpr int k_level_screen_saver = 1000;
}  // namespace panel

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every call must be made on the main thread. Calls on a label without a
// window throw WindowError.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual void create(const WindowOptions& options) = 0;  // throws WindowError
    virtual bool exists(const std::string& label) const = 0;
    virtual std::vector<std::string> labels() const = 0;
    // The labels from the bottom of the desktop's stack to its top, where the
    // desktop tells it; in label order where it does not.
    virtual std::vector<std::string> stacking_order() const { return labels(); }
    virtual void show(const std::string& label) = 0;
    virtual void hide(const std::string& label) = 0;
    virtual void focus(const std::string& label) = 0;
    // A program close: no close-request event is sent for it.
    virtual void close(const std::string& label) = 0;
    virtual bool is_visible(const std::string& label) const = 0;
    virtual std::string title(const std::string& label) const = 0;
    virtual void evaluate_script(const std::string& label, const std::string& script) = 0;

    // Geometry: outer frame and inner (page) area in physical pixels.
    virtual Point outer_position(const std::string& label) const = 0;
    virtual Size outer_size(const std::string& label) const = 0;
    virtual Point inner_position(const std::string& label) const = 0;
    virtual Size inner_size(const std::string& label) const = 0;
    virtual double scale_factor(const std::string& label) const = 0;
    // In logical points.
    virtual void set_position(const std::string& label, double x, double y) = 0;
    virtual void set_size(const std::string& label, double width, double height) = 0;
    // Moves the outer frame to a point in physical pixels.
    virtual void set_physical_position(const std::string& label, int x, int y) = 0;
    virtual void center(const std::string& label) = 0;
    virtual std::optional<Monitor> current_monitor(const std::string& label) const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    // Starts a move of the window by the pointer, as a title-bar drag would.
    virtual void start_dragging(const std::string& label) = 0;

    // Child windows stay above their parent and move with it.
    virtual void attach_child(const std::string& parent, const std::string& child) = 0;
    virtual void detach_child(const std::string& parent, const std::string& child) = 0;

    // Floating panels: above other windows, on every workspace, not taking
    // focus when they appear; in the taskbar and pager only as the taskbar
    // presence below allows.
    virtual void make_floating_panel(const std::string& label) = 0;
    // Clears the native background behind the page (RGBA visual where the
    // screen has one).
    virtual void make_transparent(const std::string& label) = 0;
    // An opaque background of this colour behind the page.
    virtual void set_solid_background(const std::string& label, double red, double green, double blue) = 0;
    // Sets the panel's all-workspaces behaviour again (no-op on X11 but for "sticky").
    virtual void reapply_space_behavior(const std::string& label) = 0;
    // Lets mouse events pass through the window, or not.
    virtual void set_ignore_cursor_events(const std::string& label, bool ignore) = 0;

    // The app's presence in the taskbar and pager, for every window now and
    // every one made later (the X11 stand-in for the Dock's activation
    // policy). Listed: the windows built without skip_taskbar are in the
    // taskbar and pager; not listed: no window is. Throws WindowError when
    // called off the main thread: the request is not delivered then.
    virtual void set_taskbar_presence(bool listed) = 0;
    // The icon of every window now and later; none gives back the default
    // window icon. An icon larger than the desktop takes is scaled down.
    virtual void set_app_icon(const std::optional<IconImage>& icon) = 0;
    // One frame of an animated icon: the same, but a system may skip the
    // windows that are not on screen (they take the icon when shown).
    virtual void set_app_icon_frame(const IconImage& frame) { set_app_icon(frame); }

    // Every window event, on the main thread. A user's close request closes
    // the window after the handler ran.
    virtual void set_event_handler(std::function<void(const WindowEvent&)> handler) = 0;
};

}  // namespace vorn::platform
