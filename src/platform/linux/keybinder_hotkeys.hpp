#pragma once

#include "platform/global_hotkeys.hpp"

#include <memory>

namespace vorn::platform::linux_desktop {

// X11 hot keys through keybinder-3.0, on the GTK main thread.
std::unique_ptr<GlobalHotkeys> make_keybinder_hotkeys();

}  // namespace vorn::platform::linux_desktop
