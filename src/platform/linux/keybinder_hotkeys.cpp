/*
 * Grabs global keys on X11 and reports each one's press and release to the callback given with it.
 * The first grab starts keybinder and puts a filter on the root window; from then on presses reach
 * on_press through keybinder, while releases reach on_root_event through the filter. Both take the
 * callback from m_bindings, and keybinder holds pointers to its entries, so a bound entry has to
 * be unbound before it is erased or replaced.
 */
#include "platform/linux/keybinder_hotkeys.hpp"

#include "support/text.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <X11/Xlib.h>

#include <map>
#include <string>

namespace vorn::platform::linux_desktop {
namespace {

// The keybinder form of a hot key: "<Control><Alt><Shift>" and the keysym's name.
std::string keystring_of(const HotKey& key) {
    // Control and Shift with the keysym of l give "<Control><Shift>l". A keysym without a name
    // gives an empty string even when modifiers are set, and grab refuses that.
    std::string text;
    if (key.modifiers & HotKey::k_control) text += "<Control>";
    if (key.modifiers & HotKey::k_alt) text += "<Alt>";
    if (key.modifiers & HotKey::k_shift) text += "<Shift>";
    const char* name = gdk_keyval_name(key.keysym);
    return name ? text + name : std::string();
}

class KeybinderHotkeys final : public GlobalHotkeys {
public:
    ~KeybinderHotkeys() override {
        // The filter and the bindings both hold pointers into this object, so they go before it
        // does. Without a successful start there is no filter to remove.
        if (m_filtering) gdk_window_remove_filter(gdk_get_default_root_window(), &on_root_event, this);
        for (auto& [key, binding] : m_bindings) keybinder_unbind(binding.keystring.c_str(), &on_press);
    }

    void grab(const HotKey& key, const std::string& accelerator, std::function<void(HotKeyEvent)> on_event) override {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
            throw HotKeyError("Global shortcuts need an X11 display");
        start();
        const std::string keystring = keystring_of(key);
        // 0 means that no key of the current layout gives this keysym. The keycode is kept in the
        // binding because a release event carries a keycode, not a keysym.
        const KeyCode keycode = XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), key.keysym);
        if (keystring.empty() || keycode == 0)
            throw HotKeyError(fmt::format("Shortcut '{}' names a key this keyboard does not have", support::quote_limited(accelerator)));
        // Grabbing a key again replaces its callback; the old grab goes first so that keybinder
        // does not hold the keystring twice.
        if (m_bindings.contains(key)) ungrab(key);
        auto& binding = m_bindings[key];
        // Filled before the bind, since keybinder is given the entry's address and on_press reads
        // the callback from there.
        binding = Binding{keystring, keycode, std::move(on_event)};
        if (!keybinder_bind(keystring.c_str(), &on_press, &binding)) {
            m_bindings.erase(key);
            throw HotKeyError(fmt::format("Shortcut '{}' is taken by another application", support::quote_limited(accelerator)));
        }
    }

    void ungrab(const HotKey& key) override {
        auto it = m_bindings.find(key);
        if (it == m_bindings.end()) return;
        keybinder_unbind(it->second.keystring.c_str(), &on_press);
        m_bindings.erase(it);
    }

private:
    struct Binding {
        std::string keystring;
        KeyCode keycode = 0;
        std::function<void(HotKeyEvent)> on_event;
    };

    void start() {
        if (m_filtering) return;
        keybinder_init();
        // Cooked accelerators would turn Ctrl+Shift+L into Ctrl+L-with-the-keysym-"L",
        // a binding that never fires: match keycodes and modifiers as pressed.
        keybinder_set_use_cooked_accelerators(FALSE);
        // keybinder reports presses only; the release of a grabbed key comes
        // to the root window as well.
        gdk_window_add_filter(gdk_get_default_root_window(), &on_root_event, this);
        m_filtering = true;
    }

    static void on_press(const char*, void* data) {
        auto* binding = static_cast<Binding*>(data);
        // Copied: the handler may release this very binding.
        auto on_event = binding->on_event;
        on_event(HotKeyEvent::pressed);
    }

    static GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<KeybinderHotkeys*>(data);
        const auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        // Collected before any is called: a callback may grab or ungrab, which would change the
        // map under the loop.
        std::vector<std::function<void(HotKeyEvent)>> released;
        // Modifiers are not compared, as they may be let go before the key itself.
        for (auto& [key, binding] : self->m_bindings)
            if (binding.keycode == event->xkey.keycode) released.push_back(binding.on_event);
        for (auto& on_event : released) on_event(HotKeyEvent::released);
        return GDK_FILTER_CONTINUE;
    }

    std::map<HotKey, Binding> m_bindings;  // node-based: keybinder holds pointers to the bindings
    bool m_filtering = false;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> make_keybinder_hotkeys() { return std::make_unique<KeybinderHotkeys>(); }

}  // namespace vorn::platform::linux_desktop
