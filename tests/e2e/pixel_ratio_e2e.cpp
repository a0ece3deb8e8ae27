// At a scale factor of 2, a page's screen coordinates times its device pixel
// ratio are the physical pixels the window system reports: the space the dock
// drag and the resize handle send their pointer positions in.
#include "platform/linux/gtk_platform.hpp"
#include "shell/page_scripts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Reports once the page has been laid out where the window is.
const char* k_page = R"(<!doctype html><body style="margin:0;width:100vw;height:100vh"><script>
requestAnimationFrame(() => requestAnimationFrame(() => __VORN__.post(JSON.stringify({cmd: 'geometry', args: {
  ratio: window.devicePixelRatio, screenX: window.screenX, screenY: window.screenY,
  innerWidth: window.innerWidth, innerHeight: window.innerHeight}}))));
</script></body>)";

TEST(PixelRatio, ScreenCoordinatesTimesTheRatioArePhysicalPixels) {
    char pattern[] = "/tmp/vorn-ratio-XXXXXX";
    // mkdtemp writes the directory's final name over the six X's, so the pattern has to be a
    // writable array and not a string literal.
    const std::filesystem::path tmp = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    ::setenv("GDK_SCALE", "2", 1);

    // The platform takes argc and argv as main gets them: one writable program name, then a null
    // pointer that ends the list.
    int argc = 1;
    char name[] = "pixel_ratio_e2e";
    char* args[] = {name, nullptr};
    char** argv = args;
    // The environment has to be set before this call. GDK reads GDK_SCALE when it opens the
    // display and GLib keeps the XDG directories it first looked up, so a later setenv would leave
    // the scale and the storage paths unchanged.
    auto platform = vorn::platform::linux_desktop::make_gtk_platform(argc, argv);
    auto& windows = platform->windows();

    nlohmann::json page;
    vorn::platform::WebHost host;
    host.scheme = "vorn-app";
    host.page_script = [](const std::string& label) { return vorn::shell::bridge_script(label); };
    host.serve = [](std::string_view path) -> std::optional<vorn::platform::WebResponse> {
        if (path == "/page.html") return vorn::platform::WebResponse{k_page, "text/html"};
        return std::nullopt;
    };
    // The page posts a single message. Its args are kept for the comparisons below, the page gets
    // its reply, and quit then lets run return to the test body.
    host.on_message = [&](const std::string&, bool, std::string message, std::function<void(std::string)> reply) {
        page = nlohmann::json::parse(message)["args"];
        reply(R"({"ok":null})");
        platform->quit();
    };
    platform->install_web_host(std::move(host));

    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::seconds(90));
        platform->main_thread().post([&] { platform->quit(); });
    });
    watchdog.detach();

    // The window is placed before it is shown, because the page measures itself only once, two
    // animation frames after its script starts, and a later move would not be in its report.
    // Without decorations no title bar or border lies between frame and content, so outer_position
    // and inner_size describe the same rectangle.
    platform->run([&] {
        auto o = vorn::platform::window_options("w", "/page.html", "W");
        o.width = 400;
        o.height = 300;
        o.decorations = false;
        windows.create(o);
        windows.set_position("w", 150, 80);
        windows.show("w");
    });

    // The value is still null when run ended without a message. The assertion leaves the test
    // there, before the reads below would ask a null value for numbers.
    ASSERT_FALSE(page.is_null()) << "the page never reported";
    const double s = windows.scale_factor("w");
    // The factor is pinned to 2 first, since at 1 the comparisons below would hold even if nothing
    // were scaled. With it, an innerWidth of 400 must match a physical width of 800. Doubling is
    // exact in a double, so plain equality is enough.
    EXPECT_EQ(s, 2.0);
    EXPECT_EQ(page["ratio"].get<double>(), s);
    const auto position = windows.outer_position("w");
    const auto size = windows.inner_size("w");
    EXPECT_EQ(page["screenX"].get<double>() * s, position.x);
    EXPECT_EQ(page["screenY"].get<double>() * s, position.y);
    EXPECT_EQ(page["innerWidth"].get<double>() * s, size.width);
    EXPECT_EQ(page["innerHeight"].get<double>() * s, size.height);
    std::filesystem::remove_all(tmp);
}

}  // namespace
