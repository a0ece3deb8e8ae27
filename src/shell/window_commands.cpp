/*
 * Registers the "plugin:window|" commands and holds the code that answers them. A call arrives
 * with the label of a window and JSON arguments; the wrapper built in `add` looks up the window
 * system and hands all three to the handler. Queries turn platform structs into JSON objects,
 * while the two setters check their arguments and convert physical pixels to logical points before
 * they touch the window. Bad arguments leave as std::invalid_argument, and actions with nothing to
 * report answer null.
 */
#include "shell/window_commands.hpp"

#include "platform/platform.hpp"
#include "shell/shell.hpp"

#include <cmath>
#include <stdexcept>

namespace vorn::shell {
namespace {

using nlohmann::json;
using platform::WindowSystem;

// A braced list whose items are all pairs starting with a string becomes a JSON object, so this
// gives {"x": .., "y": ..} and not an array.
json point_json(platform::Point p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(platform::Size s) { return {{"width", s.width}, {"height", s.height}}; }

// An empty optional becomes JSON null, which tells the page that there is no such monitor.
json monitor_json(const std::optional<platform::Monitor>& m) {
    if (!m) return nullptr;
    return {{"name", m->name},
            {"position", point_json(m->position)},
            {"size", size_json(m->size)},
            {"scaleFactor", m->scale_factor},
            {"workArea", {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}}};
}

// Returns the exception instead of throwing it, so the `throw` stays visible at each call site. A
// width of 0 reads: invalid args `width` for command `set_size`: expected a positive number.
std::invalid_argument bad_arg(const std::string& command, const std::string& key, const std::string& expected) {
    return std::invalid_argument("invalid args `" + key + "` for command `" + command + "`: expected " + expected);
}

double number_arg(const std::string& command, const json& args, const std::string& key) {
    // The order matters: `args[key]` on a const object is undefined for a missing key, so
    // `contains` has to come first. A number in quotes, such as "800", is refused.
    if (!args.is_object() || !args.contains(key) || !args[key].is_number()) throw bad_arg(command, key, "a number");
    const double value = args[key].get<double>();
    // NaN would slip through the range checks in `set_size`, since every ordered comparison with
    // it is false.
    if (!std::isfinite(value)) throw bad_arg(command, key, "a finite number");
    return value;
}

// Pages give logical points unless they say the values are physical pixels
// (as the monitor and size queries report them).
double logical_divisor(WindowSystem& windows, const std::string& window, const std::string& command, const json& args) {
    // A missing or null flag means logical values, so dividing by 1 leaves them as they are.
    if (!args.is_object() || !args.contains("physical") || args["physical"].is_null()) return 1.0;
    if (!args["physical"].is_boolean()) throw bad_arg(command, "physical", "a boolean");
    // At a scale factor of 2, a physical width of 1600 becomes 1600 / 2 = 800 logical points.
    return args["physical"].get<bool>() ? windows.scale_factor(window) : 1.0;
}

// Both sides are checked before the one call that resizes, so a bad height never leaves a window
// with only its width changed.
json set_size(WindowSystem& windows, const std::string& window, const json& args) {
    const double width = number_arg("set_size", args, "width");
    const double height = number_arg("set_size", args, "height");
    if (width <= 0) throw bad_arg("set_size", "width", "a positive number");
    if (height <= 0) throw bad_arg("set_size", "height", "a positive number");
    const double divisor = logical_divisor(windows, window, "set_size", args);
    // X11 windows are at most 32767 pixels a side; a larger size would overflow
    // the window system's integers.
    constexpr double k_max_size = 32767.0;
    if (width / divisor > k_max_size) throw bad_arg("set_size", "width", "a size of at most 32767");
    if (height / divisor > k_max_size) throw bad_arg("set_size", "height", "a size of at most 32767");
    windows.set_size(window, width / divisor, height / divisor);
    return nullptr;
}

// Negative coordinates are passed on, as a monitor left of the origin needs them: a physical x of
// -300 at scale 1.5 becomes -200.
json set_position(WindowSystem& windows, const std::string& window, const json& args) {
    const double x = number_arg("set_position", args, "x");
    const double y = number_arg("set_position", args, "y");
    const double divisor = logical_divisor(windows, window, "set_position", args);
    windows.set_position(window, x / divisor, y / divisor);
    return nullptr;
}

}  // namespace

void add_window_commands(Shell& shell) {
    // The stored handler keeps its own `fn` but only a reference to the shell, so the shell must
    // outlive every registered command.
    auto add = [&shell](const std::string& name, auto&& fn) {
        shell.add_command("plugin:window|" + name,
                          [&shell, fn = std::forward<decltype(fn)>(fn)](const std::string& window, const json& args) {
                              // The window system is fetched on each call, not once at
                              // registration.
                              return fn(shell.platform().windows(), window, args);
                          });
    };
    add("inner_size",
        [](WindowSystem& w, const std::string& label, const json&) { return size_json(w.inner_size(label)); });
    add("outer_size",
        [](WindowSystem& w, const std::string& label, const json&) { return size_json(w.outer_size(label)); });
    add("inner_position",
        [](WindowSystem& w, const std::string& label, const json&) { return point_json(w.inner_position(label)); });
    add("outer_position",
        [](WindowSystem& w, const std::string& label, const json&) { return point_json(w.outer_position(label)); });
    add("scale_factor",
        [](WindowSystem& w, const std::string& label, const json&) { return json(w.scale_factor(label)); });
    add("is_visible", [](WindowSystem& w, const std::string& label, const json&) { return json(w.is_visible(label)); });
    add("title", [](WindowSystem& w, const std::string& label, const json&) { return json(w.title(label)); });
    add("current_monitor",
        [](WindowSystem& w, const std::string& label, const json&) { return monitor_json(w.current_monitor(label)); });
    add("primary_monitor", [](WindowSystem& w, const std::string& label, const json&) {
        // The primary monitor query takes no label, so without this check a call for a window that
        // is gone would still be answered.
        if (!w.exists(label)) throw platform::WindowError("window not found: " + label);
        return monitor_json(w.primary_monitor());
    });
    add("available_monitors", [](WindowSystem& w, const std::string& label, const json&) {
        if (!w.exists(label)) throw platform::WindowError("window not found: " + label);
        // Starts as an array because a default json is null; with no monitors the page gets [] and
        // can still iterate.
        json out = json::array();
        for (const auto& m : w.monitors()) out.push_back(monitor_json(m));
        return out;
    });
    // The setters have the same signature as the lambdas, so plain function pointers go through
    // the same wrapper.
    add("set_size", &set_size);
    add("set_position", &set_position);
    add("show", [](WindowSystem& w, const std::string& label, const json&) {
        w.show(label);
        // A default json is null: the page learns only that the call did not throw.
        return json();
    });
    add("hide", [](WindowSystem& w, const std::string& label, const json&) {
        w.hide(label);
        return json();
    });
    add("center", [](WindowSystem& w, const std::string& label, const json&) {
        w.center(label);
        return json();
    });
    add("start_dragging", [](WindowSystem& w, const std::string& label, const json&) {
        w.start_dragging(label);
        return json();
    });
}

}  // namespace vorn::shell
