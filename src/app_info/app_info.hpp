#pragma once

#include <string>

namespace vorn {
class App;
}

namespace vorn::app_info {

// The application version, as in the build configuration.
std::string version();
// "linux": the pages treat it as "not macOS".
std::string platform_name();
// The machine this process runs on, as uname reports it ("x86_64", "aarch64").
std::string architecture();

// Hands an http:, https:, mailto: or tel: address to the desktop's opener, as
// its one argument, and returns without waiting for it. Throws CommandError
// "Unsupported URL scheme" for any other address, or with the system's
// reason when the opener cannot be started.
void open_external(App& app, const std::string& url);

}  // namespace vorn::app_info
