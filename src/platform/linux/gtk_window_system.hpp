#pragma once

#include "platform/main_thread.hpp"
#include "platform/web_host.hpp"
#include "platform/window_system.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

namespace vorn::platform::linux_desktop {

// Web-view windows on GTK 3 and X11, with one web context for all of them.
//
// GTK counts in logical pixels; what this reports as physical is logical
// times the window's scale factor. Outer geometry is the frame the window
// manager drew (equal to the inner one when there is none), inner geometry
// the web view's area.
//
// The macOS panel settings map to X11 as follows: the non-activating style
// mask to an undecorated utility window that is not focused when mapped (it
// still takes keyboard input when clicked), the screen-saver level to
// keep-above, and the all-Spaces collection behaviour to sticky (every
// workspace). The Dock's activation policy becomes the taskbar presence: a
// window is in the taskbar and pager only while the app is listed and the
// window was built without skip_taskbar. Child windows are transient
// for their parent and are moved by us when the parent moves; some window
// managers move transient windows as well, which then agrees with our move.
class GtkWindowSystem final : public WindowSystem {
public:
    explicit GtkWindowSystem(MainThread& main_thread);
    ~GtkWindowSystem() override;

    void install(WebHost host);
    // With a software GL renderer the pages are composited without GL; a
    // window that asks for its own web process (its page may need WebGL)
    // keeps the accelerated path.
    void set_software_rendering(bool software) { m_software_rendering = software; }

    void create(const WindowOptions& options) override;
    bool exists(const std::string& label) const override;
    std::vector<std::string> labels() const override;
    std::vector<std::string> stacking_order() const override;
    void show(const std::string& label) override;
    void hide(const std::string& label) override;
    void focus(const std::string& label) override;
    void close(const std::string& label) override;
    bool is_visible(const std::string& label) const override;
    std::string title(const std::string& label) const override;
    void evaluate_script(const std::string& label, const std::string& script) override;

    Point outer_position(const std::string& label) const override;
    Size outer_size(const std::string& label) const override;
    Point inner_position(const std::string& label) const override;
    Size inner_size(const std::string& label) const override;
    double scale_factor(const std::string& label) const override;
    void set_position(const std::string& label, double x, double y) override;
    void set_physical_position(const std::string& label, int x, int y) override;
    void set_size(const std::string& label, double width, double height) override;
    void center(const std::string& label) override;
    std::optional<Monitor> current_monitor(const std::string& label) const override;
    std::optional<Monitor> primary_monitor() const override;
    std::vector<Monitor> monitors() const override;
    void start_dragging(const std::string& label) override;

    void attach_child(const std::string& parent, const std::string& child) override;
    void detach_child(const std::string& parent, const std::string& child) override;

    void make_floating_panel(const std::string& label) override;
    void make_transparent(const std::string& label) override;
    void set_solid_background(const std::string& label, double red, double green, double blue) override;
    void reapply_space_behavior(const std::string& label) override;
    void set_ignore_cursor_events(const std::string& label, bool ignore) override;

    void set_taskbar_presence(bool listed) override;
    void set_app_icon(const std::optional<IconImage>& icon) override;
    void set_app_icon_frame(const IconImage& frame) override;

    void set_event_handler(std::function<void(const WindowEvent&)> handler) override;

    // The web view of window `label`, or null when there is none (the test
    // builds' page driver runs scripts in it).
    WebKitWebView* web_view(const std::string& label) const;

private:
    struct WebWindow;
    struct Callbacks;  // the GTK and WebKit signal handlers

    WebWindow& get(const std::string& label) const;
    WebWindow* find(GtkWidget* window) const;
    std::string page_uri(const std::string& url) const;
    bool is_own_page(std::string_view uri) const;
    // Moves the frame to a logical point and the attached children by as much.
    void move_to(WebWindow& window, int x, int y);
    void show_placed(WebWindow& window);
    void move_children(WebWindow& window, int dx, int dy);
    void emit(const WindowEvent& event);
    void apply_taskbar_presence(WebWindow& window) const;
    // The custom icon, else the default one; null when there is neither.
    GdkPixbuf* current_icon() const;
    // Takes `next` (owned, or null for the default) as the app's icon.
    void replace_app_icon(GdkPixbuf* next);

    MainThread& m_main_thread;
    WebHost m_host;
    WebKitWebContext* m_context = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>> m_windows;
    std::function<void(const WindowEvent&)> m_handler;
    bool m_listed = true;
    GdkPixbuf* m_default_icon = nullptr;
    GdkPixbuf* m_app_icon = nullptr;
    bool m_software_rendering = false;
};

}  // namespace vorn::platform::linux_desktop
