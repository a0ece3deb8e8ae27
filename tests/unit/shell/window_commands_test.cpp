/*
 * Drives the window commands through the message route a page uses, against a headless platform
 * that keeps windows in memory and logs changes to them. The fixture starts a shell, lets its loop
 * run once and adds a hidden "listen" window at scale 2. Each test then delivers a JSON message in
 * the name of a window, parses the answer, and compares it or the platform's own state. The window
 * that sends a message is also the one its command acts on.
 */
#include "platform/window_labels.hpp"
#include "shell/window_commands.hpp"

#include "config/application_context.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

namespace vorn::shell {
namespace {

using nlohmann::json;
using platform::headless::HeadlessPlatform;

// Members are destroyed in reverse order, so the shell goes before the context and platform it was
// built from.
struct WindowCommands : ::testing::Test {
    HeadlessPlatform platform;
    config::ApplicationContext context;
    std::unique_ptr<Shell> shell;

    WindowCommands() {
        // The context is filled before the shell is built from it, and the commands are added
        // before build().
        context.main_window = platform::window_options(platform::k_main_window, "index.html");
        context.main_window.visible = false;
        context.permissions = config::build_permission_tables();
        shell = std::make_unique<Shell>(platform, context, std::vector<std::string>{"vorn"});
        add_window_commands(*shell);
        EXPECT_TRUE(shell->build());
        // Queued before run() so that the loop finds its own end; nothing else here would make it
        // return.
        platform.main_thread().post([this] { platform.quit(); });
        shell->run();

        // Logical 1080x520 at scale 2 is 2160x1040 physical, so an answer in the wrong unit shows
        // up as a wrong number.
        auto listen = platform::window_options("listen");
        listen.width = 1080;
        listen.height = 520;
        listen.visible = false;
        platform.windows().create(listen);
        platform.windows().set_scale_factor("listen", 2.0);
    }

    // The answer's envelope: {"ok": value} or {"err": text}.
    json call(const std::string& window, const std::string& command, json args = json::object()) {
        // The reply must arrive before deliver_message returns, since it is parsed straight after.
        // A reply that never came would leave the text empty and make json::parse throw.
        std::string reply;
        platform.deliver_message(window, json{{"cmd", "plugin:window|" + command}, {"args", args}}.dump(),
                                 [&](std::string r) { reply = std::move(r); });
        return json::parse(reply);
    }
    // A refused command fails the test but does not stop it: the caller gets JSON null and its own
    // comparison still runs.
    json ok(const std::string& window, const std::string& command, json args = json::object()) {
        auto r = call(window, command, std::move(args));
        EXPECT_TRUE(r.contains("ok")) << command << ": " << r.dump();
        return r.value("ok", json());
    }
};

// Positions go in as logical values and come out physical: 100,50 reads back as 200,100. Inner and
// outer values agree because the headless windows have no frame.
TEST_F(WindowCommands, QueriesAnswerInPhysicalPixelsForTheCallingWindow) {
    ok("listen", "set_position", {{"x", 100}, {"y", 50}});
    EXPECT_EQ(ok("listen", "inner_size"), (json{{"width", 2160}, {"height", 1040}}));
    EXPECT_EQ(ok("listen", "outer_size"), (json{{"width", 2160}, {"height", 1040}}));
    EXPECT_EQ(ok("listen", "outer_position"), (json{{"x", 200}, {"y", 100}}));
    EXPECT_EQ(ok("listen", "inner_position"), (json{{"x", 200}, {"y", 100}}));
    EXPECT_EQ(ok("listen", "scale_factor"), json(2.0));
    EXPECT_EQ(ok(platform::k_main_window, "title"), json(""));
    EXPECT_EQ(ok("listen", "is_visible"), json(false));
    ok("listen", "show");
    EXPECT_EQ(ok("listen", "is_visible"), json(true));
    ok("listen", "hide");
    EXPECT_EQ(ok("listen", "is_visible"), json(false));

    // The scale of 2 belongs to the window alone, so the monitor still reports 1.0. Its work area
    // starts 25 down and is 1080 - 25 = 1055 high.
    const json monitor = {
        {"name", "Headless"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"scaleFactor", 1.0},
        {"workArea", {{"position", {{"x", 0}, {"y", 25}}}, {"size", {{"width", 1920}, {"height", 1055}}}}}};
    EXPECT_EQ(ok("listen", "current_monitor"), monitor);
    EXPECT_EQ(ok(platform::k_main_window, "primary_monitor"), monitor);
    EXPECT_EQ(ok(platform::k_main_window, "available_monitors"), json::array({monitor}));
    // With no monitor left, the two single-monitor queries answer null while the list stays an
    // array, only empty.
    platform.windows().set_monitors({});
    EXPECT_EQ(ok("listen", "current_monitor"), json());
    EXPECT_EQ(ok("listen", "primary_monitor"), json());
    EXPECT_EQ(ok("listen", "available_monitors"), json::array());
}

TEST_F(WindowCommands, ChangesApplyToTheCallingWindowOnly) {
    // The extra "label" and "window" arguments name the main window and must be ignored, or a page
    // could resize a window other than its own.
    ok("listen", "set_size", {{"width", 400}, {"height", 300}, {"label", platform::k_main_window}, {"window", platform::k_main_window}});
    ok("listen", "set_position", {{"x", 30}, {"y", 40}, {"label", platform::k_main_window}});
    // Physical values are turned into logical ones with the window's own scale.
    ok("listen", "set_position", {{"x", 90}, {"y", 60}, {"physical", true}});
    // At scale 2, 500x200 becomes 250x100, just as 90,60 above becomes 45,30.
    ok("listen", "set_size", {{"width", 500}, {"height", 200}, {"physical", true}});
    ok("listen", "center");
    ok(platform::k_main_window, "start_dragging");
    std::vector<std::string> calls;
    // Creations come from the set-up and are left out. Comparing the whole remaining log also
    // proves that no further change reached either window.
    for (const auto& c : platform.windows().calls())
        if (!c.starts_with("create")) calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{"set_size listen 400,300", "set_position listen 30,40",
                                               "set_position listen 45,30", "set_size listen 250,100", "center listen",
                                               "start_dragging main"}));
    EXPECT_EQ(call("ghost", "inner_size"), (json{{"err", "window not found: ghost"}}));
}

// Each case breaks one rule: presence, type, positive size, upper limit or the type of the
// optional flag. With both sizes missing, the error names `width`, the first one checked.
TEST_F(WindowCommands, BadArgumentsAreRefusedWithTheirReason) {
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    const Case cases[] = {
        {"set_size", json::object(), "invalid args `width` for command `set_size`: expected a number"},
        {"set_size",
         {{"width", "400"}, {"height", 300}},
         "invalid args `width` for command `set_size`: expected a number"},
        {"set_size", {{"width", 400}}, "invalid args `height` for command `set_size`: expected a number"},
        {"set_size",
         {{"width", 0}, {"height", 300}},
         "invalid args `width` for command `set_size`: expected a positive number"},
        {"set_size",
         {{"width", 400}, {"height", 1e308}},
         "invalid args `height` for command `set_size`: expected a size of at most 32767"},
        {"set_size",
         {{"width", 1}, {"height", 1}, {"physical", "yes"}},
         "invalid args `physical` for command `set_size`: expected a boolean"},
        {"set_position", {{"x", 1}}, "invalid args `y` for command `set_position`: expected a number"},
        {"set_position", {{"x", nullptr}, {"y", 1}}, "invalid args `x` for command `set_position`: expected a number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("listen", c.command, c.args), (json{{"err", c.error}})) << c.args.dump();
    }
    // Still the size from the set-up, in physical pixels: a refused command changes nothing, even
    // when one of its two values was good.
    EXPECT_EQ(platform.windows().outer_size("listen"), (platform::Size{2160, 1040}));
}

// These commands succeed without arguments. The two setters are left out because an empty object
// would be refused for its missing numbers, which says nothing about permission.
TEST_F(WindowCommands, EveryRegisteredKeyIsOneThePagesMayCall) {
    for (const char* command :
         {"inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", "is_visible",
          "current_monitor", "primary_monitor", "available_monitors", "show", "hide", "center", "start_dragging",
          "title"}) {
        EXPECT_TRUE(call(platform::k_main_window, command).contains("ok")) << command;
    }
    // Pages cannot close their window or change its level through these.
    for (const char* command : {"close", "set_always_on_top"}) {
        EXPECT_EQ(call(platform::k_main_window, command),
                  (json{{"err", std::string("Command plugin:window|") + command + " not allowed by ACL"}}));
    }
    // The refusal has to come before the command takes effect, so the window outlives the "close"
    // call.
    EXPECT_TRUE(platform.windows().exists(platform::k_main_window));
}

}  // namespace
}  // namespace vorn::shell
