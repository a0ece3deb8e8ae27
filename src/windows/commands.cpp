/*
 * Connects command names to the window code. register_commands fills a CommandTable with handlers;
 * a handler reads its arguments from the call, runs one window operation on call.app and answers
 * with a value, mostly an empty one. Arguments are read before the operation starts, so a refused
 * argument leaves the windows untouched. The open commands are coroutines that answer once the
 * awaited operation has finished, while the close, drag and notch commands run straight through.
 * Handlers outlive their registration, so they capture labels, kinds and function pointers by
 * value.
 */
#include "windows/commands.hpp"

#include "core/app.hpp"
#include "core/command_table.hpp"
#include "platform/platform.hpp"
#include "support/text.hpp"
#include "windows/dock.hpp"
#include "windows/dock_drag.hpp"
#include "windows/dock_state.hpp"
#include "windows/hud_drag.hpp"
#include "windows/note_windows.hpp"
#include "windows/notch.hpp"
#include "windows/overlays.hpp"
#include "windows/system_windows.hpp"
#include "windows/visibility.hpp"
#include "windows/working_windows.hpp"

#include <cmath>
#include <optional>
#include <string_view>

namespace vorn::windows {
namespace {

// A window size a page gives: from one point to the largest an X11 window can
// be. Outside that the window would be created 0 x 0 (5e-324 rounds to
// nothing, 1e308 overflows).
constexpr double k_max_window_size = 32767.0;

// An absent size is passed on as none, leaving the choice to the code that opens the window. A
// given one must be in range: 0.5 is refused, 1 and 32767 are accepted.
std::optional<double> size_arg(const CommandCall& call, std::string_view key) {
    const auto value = call.args.optional<double>(key);
    // The range test is negated as a whole so that NaN, which fails both comparisons, is refused
    // too.
    if (value && !(*value >= 1.0 && *value <= k_max_window_size))
        throw CommandError(call.args.invalid_args(key, "expected a size from 1 to 32767"));
    return value;
}

// An offset from the main window: within the 32-bit range window positions keep.
double offset_arg(const CommandCall& call, std::string_view key) {
    const double value = call.args.number(key);
    // Negative offsets are allowed, so the limit is on the magnitude: -200 passes, 2147483648 does
    // not. The isfinite test refuses NaN and infinities.
    if (!(std::isfinite(value) && std::fabs(value) <= 2147483647.0))
        throw CommandError(call.args.invalid_args(key, "expected a finite offset within the screen coordinate range"));
    return value;
}

// Registers the open and close commands of one system window, both working on the same label.
void register_system_window(CommandTable& table, const char* open, const char* close, std::string label) {
    table.async(open, [label](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        // The coroutine reads label from the lambda object, not from a copy in its own frame, so
        // the stored handler must stay alive until the coroutine has finished.
        co_await open_system_window(call.app, label);
        co_return nullptr;
    });
    table.sync(close, [label](CommandCall& call) {
        close_system_window(call.app, label);
        return CommandValue();
    });
}

using OpenWindow = boost::asio::awaitable<void> (*)(App&);

// Takes a plain function pointer, which fits openers that need nothing but the App. Openers with
// arguments have handlers of their own in register_note_windows.
void register_open(CommandTable& table, const char* name, OpenWindow open) {
    table.async(name, [open](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        co_await open(call.app);
        co_return nullptr;
    });
}

// Turns the "window" argument into a stack member. The match is exact, so "Listen" is refused, and
// the error repeats the text given in a limited form.
DockWindowKind member_arg(const CommandCall& call) {
    const std::string& text = call.args.string("window");
    if (auto kind = dock_window_kind(text)) return *kind;
    throw CommandError(call.args.invalid_args(
        "window", "unknown variant `" + support::quote_limited(text) + "`, expected one of `context`, `input`, `listen`"));
}

void register_dock_drag(CommandTable& table) {
    table.sync("dock_drag_start", [](CommandCall& call) {
        // Read in a statement of its own, so an unknown window is reported before the mouse
        // coordinates are looked at. Inside the call below the order of evaluation would be
        // unspecified.
        const auto member = member_arg(call);
        dock_drag_start(call.app, member, call.args.number("mouseX"), call.args.number("mouseY"));
        return CommandValue();
    });
    table.sync("dock_drag_move", [](CommandCall& call) {
        const auto member = member_arg(call);
        dock_drag_move(call.app, member, call.args.number("mouseX"), call.args.number("mouseY"));
        return CommandValue();
    });
    table.sync("dock_drag_end", [](CommandCall& call) {
        dock_drag_end(call.app, member_arg(call));
        return CommandValue();
    });
}

void register_hud_drag(CommandTable& table) {
    table.sync("hud_drag_start", [](CommandCall& call) {
        hud_drag_start(call.app, call.args.number("mouseX"), call.args.number("mouseY"));
        return CommandValue();
    });
    table.sync("hud_drag_move", [](CommandCall& call) {
        hud_drag_move(call.app, call.args.number("mouseX"), call.args.number("mouseY"));
        return CommandValue();
    });
    table.sync("hud_drag_end", [](CommandCall& call) {
        hud_drag_end(call.app);
        return CommandValue();
    });
    table.sync("apply_transparency", [](CommandCall& call) {
        apply_transparency(call.app);
        return CommandValue();
    });
}

void register_notch(CommandTable& table) {
    // Answers just whether a notch was found; what detect_notch found stays here.
    table.sync("has_notch", [](CommandCall& call) { return CommandValue(detect_notch(call.app).has_value()); });
    table.sync("show_notch_notification", [](CommandCall& call) {
        // A missing durationMs goes on as none, so the duration is then settled by
        // show_notch_notification and not here.
        show_notch_notification(call.app, call.args.string("message"), call.args.string("notifType"),
                                call.args.optional<std::uint64_t>("durationMs"));
        return CommandValue();
    });
    table.sync("set_notch_interactive", [](CommandCall& call) {
        set_notch_interactive(call.app, call.args.boolean("interactive"));
        return CommandValue();
    });
}

void register_note_windows(CommandTable& table) {
    table.async("open_detached_note_window", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        // Both sizes are checked before the window is opened. They are independent: a width
        // without a height passes on one value and one none.
        const auto width = size_arg(call, "width");
        const auto height = size_arg(call, "height");
        co_await open_detached_note_window(call.app, call.args.string("noteId"),
                                           call.args.optional<std::string>("title"), width, height);
        co_return nullptr;
    });
    table.async("open_hub_brightness_window", [](CommandCall& call) -> boost::asio::awaitable<CommandValue> {
        // Both offsets are required, and both are checked before the window code is awaited.
        const double center_y = offset_arg(call, "contentCenterY");
        const double right_x = offset_arg(call, "contentRightX");
        co_await open_hub_brightness_window(call.app, center_y, right_x);
        co_return nullptr;
    });
}

// For docked windows "close" means hide_docked_window, not the close() that a detached note gets.
void register_docked_close(CommandTable& table, const char* name, std::string label) {
    table.sync(name, [label](CommandCall& call) {
        hide_docked_window(call.app, label);
        return CommandValue();
    });
}

void register_overlay_close(CommandTable& table, const char* name, OverlayKind kind) {
    table.sync(name, [kind](CommandCall& call) {
        hide_overlay_window(call.app, kind);
        return CommandValue();
    });
}

void register_working_windows(CommandTable& table) {
    register_open(table, "open_listen_window", &show_listen_window);
    register_open(table, "open_input_window", &show_input_window);
    register_open(table, "open_panel_window", &show_panel_window);
    register_open(table, "open_notes_window", &show_notes_window);
    register_open(table, "open_practice_window", &open_practice_window);
    register_open(table, "open_help_window", &open_help_window);

    table.sync("dock_get_state", [](CommandCall& call) {
        // The lambda returns the layout by value, so it is copied inside with() and the answer is
        // built from one consistent set of flags after the access has ended.
        const DockLayout layout = call.app.state<DockState>().layout.with([](DockLayout& l) { return l; });
        CommandValue state;
        // These flags say which members belong to the stack, not which are visible: a member may
        // be marked docked while its window is hidden.
        state["context"] = layout.context;
        state["input"] = layout.input;
        state["listen"] = layout.listen;
        return state;
    });
    table.sync("dock_reflow", [](CommandCall& call) {
        // The y coordinate that the reflow returns is dropped, as this command has no result.
        reflow_docked_windows(call.app);
        return CommandValue();
    });

    register_docked_close(table, "close_listen_window", "listen");
    register_docked_close(table, "close_input_window", "input");
    register_overlay_close(table, "close_panel_window", OverlayKind::panel);
    register_overlay_close(table, "close_notes_window", OverlayKind::notes);
    register_overlay_close(table, "close_practice_window", OverlayKind::practice);
    table.sync("close_hub_brightness_window", [](CommandCall& call) {
        hide_window(call.app, "hubbrightness");
        return CommandValue();
    });
    table.sync("close_detached_note_window", [](CommandCall& call) {
        // The label is derived from the note's id, so the page needs to know just the id.
        const std::string label = detached_note_label(call.args.string("noteId"));
        auto& windows = call.app.platform().windows();
        // Closing a note window that does not exist counts as done. An exception from close() is
        // dropped as well, so the page gets the same empty answer in each case.
        if (windows.exists(label)) {
            try {
                windows.close(label);
            } catch (const std::exception&) {
            }
        }
        return CommandValue();
    });
}

}  // namespace

// Adds all the window commands to the table, each name once. The names and kinds have to stay in
// step with the rows in command_list().
void register_commands(CommandTable& table) {
    register_working_windows(table);
    register_dock_drag(table);
    register_hud_drag(table);
    register_notch(table);
    register_note_windows(table);
    register_system_window(table, "open_auth_window", "close_auth_window", "auth");
    register_system_window(table, "open_permissions_window", "close_permissions_window", "permissions");
    register_system_window(table, "open_update_window", "close_update_window", "update");
    // Shows an update window that has already been created; with none there it does nothing and
    // still succeeds. Creating it is the work of "open_update_window".
    table.sync("show_update_window", [](CommandCall& call) {
        auto& windows = call.app.platform().windows();
        if (windows.exists("update")) {
            windows.show("update");
            windows.focus("update");
        }
        return CommandValue();
    });
}

}  // namespace vorn::windows
