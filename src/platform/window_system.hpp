#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::platform {

// The options a window is built with; sizes in logical points.
struct WindowOptions {
    std::string label;
    std::string url;          // a path of the app's scheme ("index.html", "/#/listen") or a full URL
    std::string title;
    double width = 800.0;
    double height = 600.0;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool content_protected = false;
    bool focus = true;
    bool center = false;
    bool skip_taskbar = false;
    std::string init_script;  // runs before the page's own scripts, in this window only
};

inline WindowOptions window_options(std::string label, std::string url = {}, std::string title = {}) {
    WindowOptions o;
    o.label = std::move(label);
    o.url = std::move(url);
    o.title = std::move(title);
    return o;
}

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every call must be made on the main thread.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual void create(const WindowOptions& options) = 0;  // throws WindowError
    virtual bool exists(const std::string& label) const = 0;
    virtual std::vector<std::string> labels() const = 0;
    virtual void show(const std::string& label) = 0;
    virtual void hide(const std::string& label) = 0;
    virtual void focus(const std::string& label) = 0;
    virtual void close(const std::string& label) = 0;
    virtual void evaluate_script(const std::string& label, const std::string& script) = 0;
};

}  // namespace vorn::platform
