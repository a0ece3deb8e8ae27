#pragma once

#include "platform/platform.hpp"

#include <memory>

namespace vorn::platform::linux_desktop {

// GTK 3 + WebKitGTK 4.1 on X11. Construct on the thread that will run the loop.
std::unique_ptr<Platform> make_gtk_platform(int& argc, char**& argv);

}  // namespace vorn::platform::linux_desktop
