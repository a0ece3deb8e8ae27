#include "app_info/app_info.hpp"

#include "config/build_settings.hpp"
#include "core/app.hpp"
#include "platform/platform.hpp"
#include "shell/plugins.hpp"
#include "core/command_error.hpp"
#include "support/system.hpp"

namespace vorn::app_info {

std::string version() { return config::k_app_version; }

std::string platform_name() { return "linux"; }

std::string architecture() { return support::machine_name(); }

void open_external(App& app, const std::string& url) {
    // A page may only send the user out to the web, mail or phone; a file:
    // or custom-scheme address could start arbitrary handlers.
    if (!shell::is_external_url(url)) throw CommandError("Unsupported URL scheme");
    try {
        app.platform().opener().open_url(url);
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
}

}  // namespace vorn::app_info
