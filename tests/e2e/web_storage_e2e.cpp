// Two real WebKitGTK windows of the app's scheme share localStorage and
// BroadcastChannel, and each message is attributed to the window that sent it.
#include "platform/linux/gtk_platform.hpp"
#include "shell/page_scripts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

namespace {

// The order matters: the value is stored and the listener attached before a-ready goes out, and
// that message is what opens the second window. A BroadcastChannel keeps nothing for late
// listeners, so announcing earlier could lose the greeting.
const char* k_page_a = R"(<!doctype html><script>
localStorage.setItem('shared', 'from-a');
const bc = new BroadcastChannel('vorn-test');
bc.onmessage = (e) => __VORN__.post(JSON.stringify({cmd: 'broadcast-received', args: {data: e.data}}));
__VORN__.post(JSON.stringify({cmd: 'a-ready'}));
</script>)";

// The broadcast waits for the reply to b-read. That way the stored value is already recorded when
// the first window's answer to the broadcast ends the run.
const char* k_page_b = R"(<!doctype html><script>
__VORN__.post(JSON.stringify({cmd: 'b-read', args: {value: localStorage.getItem('shared')}}))
  .then(() => new BroadcastChannel('vorn-test').postMessage('hello-from-b'));
</script>)";

TEST(WebStorage, WindowsShareLocalStorageAndBroadcastChannel) {
    char pattern[] = "/tmp/vorn-web-XXXXXX";
    const std::filesystem::path tmp = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);

    int argc = 1;
    char name[] = "web_storage_e2e";
    char* args[] = {name, nullptr};
    char** argv = args;
    auto platform = vorn::platform::linux_desktop::make_gtk_platform(argc, argv);

    // A command that arrives twice keeps only its last entry.
    std::map<std::string, std::string> seen;  // command -> "label:args"
    vorn::platform::WebHost host;
    host.scheme = "vorn-app";
    host.page_script = [](const std::string& label) { return vorn::shell::bridge_script(label); };
    host.serve = [](std::string_view path) -> std::optional<vorn::platform::WebResponse> {
        if (path == "/a.html") return vorn::platform::WebResponse{k_page_a, "text/html"};
        if (path == "/b.html") return vorn::platform::WebResponse{k_page_b, "text/html"};
        return std::nullopt;
    };
    // The handler also drives the test: a-ready opens the second window, b-read only needs its
    // reply, and broadcast-received ends the loop.
    host.on_message = [&](const std::string& label, bool local, std::string message,
                          std::function<void(std::string)> reply) {
        // Both pages come from the app's own scheme, so each message is expected to be marked as
        // local.
        EXPECT_TRUE(local) << label;
        auto m = nlohmann::json::parse(message);
        const auto cmd = m["cmd"].get<std::string>();
        // A message without args is recorded with an empty object, so a-ready from window a
        // becomes "a:{}". The label is the one the host passes in, not something the page says
        // about itself, which is how the attribution gets tested.
        seen[cmd] = label + ":" + m.value("args", nlohmann::json::object()).dump();
        reply(R"({"ok":null})");
        if (cmd == "a-ready") platform->windows().create(vorn::platform::window_options("b", "/b.html", "B"));
        if (cmd == "broadcast-received") platform->quit();
    };
    platform->install_web_host(std::move(host));

    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::seconds(90));
        platform->main_thread().post([&] { platform->quit(); });
    });
    watchdog.detach();

    // Only the first window is opened here; the second must not exist before the first has
    // reported ready.
    platform->run([&] { platform->windows().create(vorn::platform::window_options("a", "/a.html", "A")); });

    // Indexing the map adds an empty string for a command that never came, so a run cut short
    // shows up as a failed comparison and not as an exception.
    EXPECT_EQ(seen["a-ready"], "a:{}");
    EXPECT_EQ(seen["b-read"], R"(b:{"value":"from-a"})");
    // The greeting was sent by b but is reported by a, whose listener received it, hence the label
    // a.
    EXPECT_EQ(seen["broadcast-received"], R"(a:{"data":"hello-from-b"})");
    std::filesystem::remove_all(tmp);
}

}  // namespace
