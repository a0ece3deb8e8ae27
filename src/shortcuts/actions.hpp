#pragma once

#include "platform/global_hotkeys.hpp"
#include "shortcuts/hide_state.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace vorn {
class App;
}

namespace vorn::shortcuts {

// What a registered hot key's handler carries: its kind and the shared hide record.
struct ShortcutContext {
    std::string kind;
    HideState* hide = nullptr;
};

// Every event of a registered hot key, on the main thread. Only presses act;
// every failure is logged.
void on_global_shortcut(const ShortcutContext& context, App& app, platform::HotKeyEvent event);

// "adjust-background-opacity" to every window with the step as a JSON integer.
void emit_opacity_adjustment(App& app, std::int32_t step);

// Logs a failed action as "Shortcut '<kind>' action failed: <error>".
void log_shortcut_action(const std::string& kind, std::exception_ptr failure);

// Set by the context shortcut, taken by the Ask window.
void set_pending_screen_analysis();
bool take_pending_screen_analysis();

}  // namespace vorn::shortcuts
