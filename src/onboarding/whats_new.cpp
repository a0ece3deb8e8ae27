/*
 * Describes the what's-new window and makes sure there is at most one of it. The page, title and
 * size come from the window catalogue, the behaviour flags from here.
 */
#include "onboarding/whats_new.hpp"

#include "core/app.hpp"
#include "platform/main_thread_calls.hpp"
#include "platform/platform.hpp"
#include "core/command_error.hpp"
#include "windows/catalogue.hpp"

namespace vorn::onboarding {

platform::WindowOptions whats_new_window_options() {
    // Dereferenced without a check, so the catalogue must keep an entry under this name.
    const auto& entry = *windows::find_catalogue_entry("whatsnew");
    platform::WindowOptions o;
    o.label = std::string(entry.label);
    o.url = windows::page_for_route(entry.route);
    o.init_script = windows::startup_script(entry.route);
    o.title = std::string(entry.title);
    o.width = entry.width;
    o.height = entry.height;
    o.resizable = false;
    o.visible = true;
    o.focus = true;
    o.decorations = true;
    o.transparent = false;
    o.always_on_top = true;
    o.content_protected = true;
    o.center = true;
    return o;
}

boost::asio::awaitable<void> open_whats_new_window(App& app) {
    // The check and the creation run in one main-thread call, so two requests close together do
    // not both find the window missing. The app is captured by reference and must outlive the
    // wait.
    auto open = [&app] {
        auto& windows = app.platform().windows();
        if (windows.exists("whatsnew")) {
            try {
                windows.focus("whatsnew");
            } catch (const std::exception&) {
                // Bringing it forward is a courtesy; the window is there either way.
            }
            return false;
        }
        windows.create(whats_new_window_options());
        return true;
    };
    try {
        co_await platform::call_on_main_thread(app.platform().main_thread(), open);
    } catch (const std::exception& e) {
        // Failures of the main-thread work surface at the co_await and are converted here.
        throw CommandError(e.what());
    }
}

}  // namespace vorn::onboarding
