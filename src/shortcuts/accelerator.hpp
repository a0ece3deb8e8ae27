#pragma once

#include "platform/global_hotkeys.hpp"

#include <string>

namespace vorn::shortcuts {

// Parses an accelerator: "+"-separated tokens, each trimmed, modifiers first
// and one key last, names in any case. CommandOrControl, CmdOrCtrl, Command,
// Cmd, Meta, Control and Ctrl are Control (Super is no modifier of ours); Alt
// and Option are Alt; Shift. Keys: letters, digits, Up/Down/Left/Right, Space,
// Enter, Tab, Escape, Backspace, Delete, F1-F24 and the KeyboardEvent.code
// names (Slash, Minus, BracketLeft, Numpad0, PageUp, ...). Throws
// platform::HotKeyError naming the token it cannot read.
platform::HotKey parse_accelerator(const std::string& accelerator);

}  // namespace vorn::shortcuts
