/*
 * Describes the window commands as data, without any behaviour. A row gives a command's name,
 * whether it runs as a coroutine, its arguments, the app state it works with and the kind of its
 * result. The bodies are bound separately in register_commands, under the same names and with the
 * same sync or async kind, so a command that is added, renamed or changed in kind has to be edited
 * in both places. An argument's flag likewise has to agree with how the body reads it.
 */
#include "windows/commands.hpp"

#include "core/command_signature.hpp"
#include "windows/dock_state.hpp"
#include "windows/hud_drag_state.hpp"
#include "windows/overlay_memory.hpp"

namespace vorn::windows {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    // Built on the first call and kept until the program ends; the language makes that first
    // construction safe between threads. The last field of an argument tells whether it may be
    // left out: in "show_notch_notification" the message and notifType are required, while
    // durationMs is marked true and its body reads it with optional<>. A row that names no result,
    // such as "dock_get_state", takes the default of CommandSpec.
    static const std::vector<CommandSpec> list = {
        {"apply_transparency", K::sync, {}, {}},
        {"has_notch", K::sync, {}, {}, R::boolean},
        {"show_notch_notification", K::sync, {{"message", T::string, false}, {"notifType", T::string, false}, {"durationMs", T::count, true}}, {}, R::none},
        {"set_notch_interactive", K::sync, {{"interactive", T::boolean, false}}, {}, R::none},
        {"hud_drag_start", K::sync, {{"mouseX", T::number, false}, {"mouseY", T::number, false}}, states<HudDragState>(), R::none},
        {"hud_drag_move", K::sync, {{"mouseX", T::number, false}, {"mouseY", T::number, false}}, states<HudDragState>(), R::none},
        {"hud_drag_end", K::sync, {}, states<HudDragState>(), R::none},
        {"open_listen_window", K::async, {}, states<DockState>(), R::none},
        {"open_input_window", K::async, {}, states<DockState>(), R::none},
        {"open_panel_window", K::async, {}, states<DockState, OverlayMemory>(), R::none},
        {"open_notes_window", K::async, {}, states<DockState, OverlayMemory>(), R::none},
        {"open_practice_window", K::async, {}, states<DockState, OverlayMemory>(), R::none},
        {"open_help_window", K::async, {}, states<DockState, OverlayMemory>(), R::none},
        {"open_auth_window", K::async, {}, {}, R::none},
        {"open_permissions_window", K::async, {}, {}, R::none},
        {"open_update_window", K::async, {}, {}, R::none},
        {"open_detached_note_window", K::async, {{"noteId", T::string, false}, {"title", T::string, true}, {"width", T::number, true}, {"height", T::number, true}}, {}, R::none},
        {"open_hub_brightness_window", K::async, {{"contentCenterY", T::number, false}, {"contentRightX", T::number, false}}, {}, R::none},
        {"dock_get_state", K::sync, {}, states<DockState>()},
        {"dock_reflow", K::sync, {}, states<DockState>(), R::none},
        {"dock_drag_start", K::sync, {{"window", T::string, false}, {"mouseX", T::number, false}, {"mouseY", T::number, false}}, states<DockState>(), R::none},
        {"dock_drag_move", K::sync, {{"window", T::string, false}, {"mouseX", T::number, false}, {"mouseY", T::number, false}}, states<DockState>(), R::none},
        {"dock_drag_end", K::sync, {{"window", T::string, false}}, states<DockState>(), R::none},
        {"close_listen_window", K::sync, {}, states<DockState>(), R::none},
        {"close_input_window", K::sync, {}, states<DockState>(), R::none},
        {"close_panel_window", K::sync, {}, states<DockState, OverlayMemory>(), R::none},
        {"close_notes_window", K::sync, {}, states<DockState, OverlayMemory>(), R::none},
        {"close_practice_window", K::sync, {}, states<DockState, OverlayMemory>(), R::none},
        {"close_hub_brightness_window", K::sync, {}, {}, R::none},
        {"close_detached_note_window", K::sync, {{"noteId", T::string, false}}, {}, R::none},
        {"close_auth_window", K::sync, {}, {}, R::none},
        {"close_permissions_window", K::sync, {}, {}, R::none},
        {"show_update_window", K::sync, {}, {}, R::none},
        {"close_update_window", K::sync, {}, {}, R::none},
    };
    // Each call gives a reference to the same vector, so callers may keep it without copying.
    return list;
}

}  // namespace vorn::windows
