/*
 * Checks how shortcut text becomes a modifier mask and a keysym, and which error comes back when
 * it cannot. Two tables feed parse_accelerator: one compares both halves of the result, the other
 * the exact text of the HotKeyError. The last part of a text is read as the key and the parts
 * before it as modifiers.
 */
#include "shortcuts/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::shortcuts {
namespace {

using platform::HotKey;
constexpr auto C = HotKey::k_control;
constexpr auto A = HotKey::k_alt;
constexpr auto S = HotKey::k_shift;

TEST(Accelerator, ReadsModifiersAndKeysInAnyCaseAndOrder) {
    struct Case {
        const char* text;
        HotKey key;
    };
    // Letters give the lower-case keysym whatever their case, and a repeated modifier only sets
    // the same bit again. Function keys count up from F1: F12 is 0xffbe + 11 = 0xffc9 and F24 is
    // 0xffbe + 23 = 0xffd5. A lone "Z" parses with mask 0; demanding a modifier is left to the
    // register_app_shortcut command.
    const std::vector<Case> cases{
        // Every Control alias, Super being none of ours.
        {"CommandOrControl+Shift+L", {C | S, 'l'}},
        {"Shift+Control+o", {C | S, 'o'}},
        {"cmdorctrl+shift+O", {C | S, 'o'}},
        {"Command+K", {C, 'k'}},
        {"CMD+K", {C, 'k'}},
        {"Meta+K", {C, 'k'}},
        {"ctrl+K", {C, 'k'}},
        {"Control+Control+K", {C, 'k'}},
        {"Option+Alt+X", {A, 'x'}},
        {" Ctrl + Alt + Shift + 7 ", {C | A | S, '7'}},
        {"Z", {0, 'z'}},
        // Key families.
        {"Ctrl+Up", {C, 0xff52}},
        {"Ctrl+ArrowLeft", {C, 0xff51}},
        {"Ctrl+space", {C, 0x20}},
        {"Ctrl+Enter", {C, 0xff0d}},
        {"Ctrl+Tab", {C, 0xff09}},
        {"Ctrl+Esc", {C, 0xff1b}},
        {"Ctrl+Escape", {C, 0xff1b}},
        {"Ctrl+Backspace", {C, 0xff08}},
        {"Ctrl+Delete", {C, 0xffff}},
        {"Ctrl+F1", {C, 0xffbe}},
        {"Ctrl+f12", {C, 0xffc9}},
        {"Ctrl+F24", {C, 0xffd5}},
        {"Ctrl+Slash", {C, 0x2f}},
        {"Ctrl+Minus", {C, 0x2d}},
        {"Ctrl+Comma", {C, 0x2c}},
        {"Ctrl+BracketLeft", {C, 0x5b}},
        {"Ctrl+Numpad0", {C, 0xffb0}},
        {"Ctrl+Numpad9", {C, 0xffb9}},
        {"Ctrl+PageUp", {C, 0xff55}},
        {"Ctrl+KeyQ", {C, 'q'}},
        {"Ctrl+Digit3", {C, '3'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HotKey got;
        ASSERT_NO_THROW(got = parse_accelerator(c.text));
        EXPECT_EQ(got.modifiers, c.key.modifiers);
        EXPECT_EQ(got.keysym, c.key.keysym);
    }
    EXPECT_EQ(parse_accelerator("Shift+Control+o"), parse_accelerator("CommandOrControl+Shift+O"));
}

TEST(Accelerator, RefusesWhatItCannotReadNamingTheToken) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Position decides the error: in "L+Ctrl" the fault is 'L', standing where a modifier belongs,
    // while "Ctrl+Shift" ends in a modifier and so lacks a key. Function keys stop at 24 and start
    // at 1.
    const std::vector<Case> cases{
        {"Ctrl+Shift+Foo", "Shortcut 'Ctrl+Shift+Foo': unknown key 'Foo'"},
        {"Super+L", "Shortcut 'Super+L': 'Super' is not a modifier"},
        {"L+Ctrl", "Shortcut 'L+Ctrl': 'L' is not a modifier"},
        {"Ctrl+Shift", "Shortcut 'Ctrl+Shift' has no key after 'Shift'"},
        {"Ctrl++L", "Shortcut 'Ctrl++L' has an empty part"},
        {"Ctrl+", "Shortcut 'Ctrl+' has an empty part"},
        {"Ctrl+F25", "Shortcut 'Ctrl+F25': unknown key 'F25'"},
        {"Ctrl+F0", "Shortcut 'Ctrl+F0': unknown key 'F0'"},
        {"Ctrl+é", "Shortcut 'Ctrl+é': unknown key 'é'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_accelerator(c.text);
            // Reached only when nothing was thrown; without it, a text wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const platform::HotKeyError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

}  // namespace
}  // namespace vorn::shortcuts
