/*
 * Turns shortcut text such as "Ctrl+Shift+F5" into a modifier mask and an X keysym. The text is
 * split at each "+", and every part is trimmed and lower-cased; all parts but the last are looked
 * up as modifiers and the last as the key. The lookups answer nullopt for a name they do not know,
 * and only `parse_accelerator` turns that into a HotKeyError, so a caller gets either a complete
 * hot key or an exception.
 */
#include "shortcuts/accelerator.hpp"

#include "support/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::shortcuts {
namespace {

using platform::HotKey;
using platform::HotKeyError;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Returns a view into the caller's text, so that text must outlive the result. Text of only spaces
// comes back empty.
std::string_view trim(std::string_view text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Expects a lower-case name. Several names share one bit, so "Cmd+Ctrl+K" asks for Control once.
std::optional<std::uint32_t> modifier_of(const std::string& name) {
    static const std::array<std::pair<std::string_view, std::uint32_t>, 10> table{{
        {"commandorcontrol", HotKey::k_control},
        {"cmdorctrl", HotKey::k_control},
        {"command", HotKey::k_control},
        {"cmd", HotKey::k_control},
        {"meta", HotKey::k_control},
        {"control", HotKey::k_control},
        {"ctrl", HotKey::k_control},
        {"alt", HotKey::k_alt},
        {"option", HotKey::k_alt},
        {"shift", HotKey::k_shift},
    }};
    for (const auto& [text, bit] : table)
        if (name == text) return bit;
    return std::nullopt;
}

// Named keys (lower case) to their X keysyms.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 53> k_named_keys{{
    {"up", 0xff52}, {"down", 0xff54}, {"left", 0xff51}, {"right", 0xff53},
    {"arrowup", 0xff52}, {"arrowdown", 0xff54}, {"arrowleft", 0xff51}, {"arrowright", 0xff53},
    {"space", 0x20}, {"enter", 0xff0d}, {"return", 0xff0d}, {"tab", 0xff09},
    {"escape", 0xff1b}, {"esc", 0xff1b}, {"backspace", 0xff08}, {"delete", 0xffff},
    {"insert", 0xff63}, {"home", 0xff50}, {"end", 0xff57}, {"pageup", 0xff55}, {"pagedown", 0xff56},
    {"slash", 0x2f}, {"backslash", 0x5c}, {"minus", 0x2d}, {"equal", 0x3d}, {"comma", 0x2c},
    {"period", 0x2e}, {"semicolon", 0x3b}, {"quote", 0x27}, {"backquote", 0x60},
    {"bracketleft", 0x5b}, {"bracketright", 0x5d}, {"intlbackslash", 0x3c},
    {"numpadadd", 0xffab}, {"numpadsubtract", 0xffad}, {"numpadmultiply", 0xffaa},
    {"numpaddivide", 0xffaf}, {"numpaddecimal", 0xffae}, {"numpadenter", 0xff8d}, {"numpadequal", 0xffbd},
    {"capslock", 0xffe5}, {"numlock", 0xff7f}, {"scrolllock", 0xff14}, {"pause", 0xff13},
    {"printscreen", 0xff61}, {"contextmenu", 0xff67},
    {"plus", 0x2b}, {"audiovolumeup", 0x1008ff13}, {"audiovolumedown", 0x1008ff11},
    {"audiovolumemute", 0x1008ff12}, {"mediaplaypause", 0x1008ff14}, {"mediatracknext", 0x1008ff17},
    {"mediatrackprevious", 0x1008ff16},
}};

// Gives the character code, which is also the keysym, and not the digit's value: "7" gives 0x37.
// Empty or longer text gives nullopt.
std::optional<std::uint32_t> digit_at(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return static_cast<std::uint32_t>(text[0]);
    return std::nullopt;
}

// Expects a lower-case name and tries the computed forms before the table. A single punctuation
// character matches none of them, so "/" has to be written as "slash".
std::optional<std::uint32_t> key_of(const std::string& name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c);  // lower-case keysyms
        if (auto d = digit_at(name)) return d;
    }
    // KeyboardEvent.code forms of letters and digits: "KeyA", "Digit1", "Numpad1".
    if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z')
        return static_cast<std::uint32_t>(name[3]);
    // "digit1" leaves "1" and gives 0x31; "digit12" leaves two characters and falls through.
    if (name.starts_with("digit"))
        if (auto d = digit_at(std::string_view(name).substr(5))) return d;
    // "numpad7" gives 0xffb0 + 7 = 0xffb7. "numpadadd" has no digit after the prefix and goes on
    // to the table.
    if (name.starts_with("numpad"))
        if (auto d = digit_at(std::string_view(name).substr(6))) return 0xffb0 + (*d - '0');
    // At most two digits reach std::stoi, so it can neither throw nor overflow. A leading zero, as
    // in "f05", is refused, and a lone "f" was already taken as a letter.
    if (name.size() >= 2 && name[0] == 'f' && name.size() <= 3 &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) && name[1] != '0') {
        const int n = std::stoi(name.substr(1));
        // The function keysyms are consecutive: F1 is 0xffbe and F12 is 0xffbe + 11 = 0xffc9.
        // "f25" fails the range and ends as unknown.
        if (n >= 1 && n <= 24) return 0xffbe + static_cast<std::uint32_t>(n - 1);
    }
    // "plus" is listed because the character itself is the separator and can never arrive here as
    // a key.
    for (const auto& [text, keysym] : k_named_keys)
        if (name == text) return keysym;
    return std::nullopt;
}

}  // namespace

platform::HotKey parse_accelerator(const std::string& accelerator) {
    std::vector<std::string_view> tokens;
    std::string_view rest(accelerator);
    while (true) {
        const auto plus = rest.find('+');
        // Pushed before the end test, so the text after the last "+" becomes a token too. There is
        // always at least one token, an empty one for empty text.
        tokens.push_back(trim(rest.substr(0, plus)));
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    HotKey key;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto token = tokens[i];
        // "Ctrl++" splits into "Ctrl" and two empty parts and is refused here.
        if (token.empty()) throw HotKeyError(fmt::format("Shortcut '{}' has an empty part", support::quote_limited(accelerator)));
        const std::string name = lower(token);
        // Every part but the last must be a modifier, so "K+Ctrl" fails on "K". The lookup uses
        // the lower-case name, while the message quotes the part as it was typed.
        if (i + 1 < tokens.size()) {
            const auto bit = modifier_of(name);
            if (!bit) throw HotKeyError(fmt::format("Shortcut '{}': '{}' is not a modifier", support::quote_limited(accelerator), support::quote_limited(token)));
            key.modifiers |= *bit;
            continue;
        }
        // Without this test "Ctrl+Shift" would be reported as an unknown key instead of a missing
        // one.
        if (modifier_of(name)) throw HotKeyError(fmt::format("Shortcut '{}' has no key after '{}'", support::quote_limited(accelerator), support::quote_limited(token)));
        const auto keysym = key_of(name);
        if (!keysym) throw HotKeyError(fmt::format("Shortcut '{}': unknown key '{}'", support::quote_limited(accelerator), support::quote_limited(token)));
        key.keysym = *keysym;
    }
    // "Ctrl+Shift+F5" arrives here with the Control and Shift bits and keysym 0xffbe + 4 = 0xffc2.
    return key;
}

}  // namespace vorn::shortcuts
