// The bridge's message reader under arbitrary bytes: every message, however
// broken, gets exactly one answer, a JSON envelope, and nothing ends the process.
#include "config/application_context.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "shell/shell.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The shell is declared last and so destroyed first, while the platform and context it was built
// with still exist.
struct Bridge {
    vorn::platform::headless::HeadlessPlatform platform;
    vorn::config::ApplicationContext context;
    std::unique_ptr<vorn::shell::Shell> shell;

    Bridge() {
        context.version = "1.3.4";
        context.main_window.label = vorn::platform::k_main_window;
        context.main_window.url = "index.html";
        context.main_window.visible = false;
        context.permissions = vorn::config::build_permission_tables();
        shell = std::make_unique<vorn::shell::Shell>(platform, context, std::vector<std::string>{"vorn"});
        // The app's commands answer with what the bridge handed them.
        shell->set_command_hook([](vorn::shell::Invocation call, vorn::shell::Responder respond) {
            respond(vorn::shell::CommandResult::success(vorn::shell::Json{{"cmd", call.command}, {"args", call.args}}));
        });
        // Without a built shell no input could be judged, so the process stops at once.
        if (!shell->build()) std::abort();
        // The quit is queued before run starts, so the loop already holds its own end and the
        // constructor can return with the shell started.
        platform.main_thread().post([this] { platform.quit(); });
        shell->run();
    }
};

Bridge& bridge() {
    // Built on the first input and kept for all later ones, which saves the startup cost but means
    // that state left in the shell carries over from one input to the next.
    static Bridge instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bridge& b = bridge();
    int answers = 0;
    std::string reply;
    const std::string message(reinterpret_cast<const char*>(data), size);
    b.shell->on_page_message(vorn::platform::k_main_window, std::move(message), [&](std::string text) {
        ++answers;
        reply = std::move(text);
    });
    // An answer may come during the call or from work it posted to the main thread. The queue is
    // drained before counting, so a late answer, or a second one, is included.
    b.platform.main_thread().run_pending();
    if (answers != 1) {
        std::fprintf(stderr, "message answered %d times\n", answers);
        std::abort();
    }
    // With exceptions turned off, text that is not JSON gives a discarded value. That is not an
    // object, so the test below rejects it too.
    const auto envelope = nlohmann::json::parse(reply, nullptr, false);
    if (!envelope.is_object() || (!envelope.contains("ok") && !envelope.contains("err"))) {
        std::fprintf(stderr, "not an envelope: %s\n", reply.substr(0, 200).c_str());
        std::abort();
    }
    return 0;
}
