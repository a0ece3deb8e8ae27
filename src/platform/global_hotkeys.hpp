#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vorn::platform {

// A system-wide key combination: our modifiers and one X keysym.
struct HotKey {
    static constexpr std::uint32_t k_control = 1;
    static constexpr std::uint32_t k_alt = 2;
    static constexpr std::uint32_t k_shift = 4;

    std::uint32_t modifiers = 0;
    std::uint32_t keysym = 0;

    auto operator<=>(const HotKey&) const = default;
};

enum class HotKeyEvent { pressed, released };

class HotKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Grabs of hot keys from the desktop. Every call is made on the main thread,
// and the events come on it too. A key held down may be reported as several
// presses; the caller drops the repeats.
class GlobalHotkeys {
public:
    virtual ~GlobalHotkeys() = default;
    // Throws HotKeyError with the text the user sees when the desktop refuses.
    // `accelerator` is the text as the user wrote it, for that message.
    virtual void grab(const HotKey& key, const std::string& accelerator, std::function<void(HotKeyEvent)> on_event) = 0;
    // Throws HotKeyError when the grab cannot be released.
    virtual void ungrab(const HotKey& key) = 0;
};

// A desktop without system-wide hot keys.
class NoGlobalHotkeys final : public GlobalHotkeys {
public:
    void grab(const HotKey&, const std::string&, std::function<void(HotKeyEvent)>) override {
        throw HotKeyError("Global shortcuts need an X11 display");
    }
    void ungrab(const HotKey&) override {}
};

}  // namespace vorn::platform
