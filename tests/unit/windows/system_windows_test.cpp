/*
 * Runs the window commands against the headless platform and compares the recorded window calls,
 * so that the order of steps is tested and not just the end state. A command goes through the
 * dispatcher, its work runs on the main-thread queue that the test pumps, and finishing tasks
 * follow after the answer. The catalogue supplies each window's route, size and options for both
 * the system and the floating kind. Other tests cover which close ends the application and what
 * visibility events look like.
 */
#include "platform/window_labels.hpp"
#include "windows/system_windows.hpp"

#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "app/dispatcher.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"
#include "windows/catalogue.hpp"
#include "windows/commands.hpp"
#include "windows/floating.hpp"
#include "windows/visibility.hpp"
#include "windows/window_manager.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace vorn::windows {
namespace {

using namespace std::chrono_literals;

// The app with the headless window system and the window commands.
struct WindowsEnv {
    // The order of these members matters: each is built from ones declared above it, and
    // destruction runs in reverse, so the dispatcher goes before the app and the table it was
    // given.
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};
    Dispatcher dispatcher{app, table};

    WindowsEnv() {
        app.manage<WindowManager>().attach(platform.windows());
        register_commands(table);
    }

    // Runs a command to its answer, pumping the main thread meanwhile, then
    // runs what it posted (the finishing tasks).
    std::string call(const std::string& name) {
        // The responder refers to this local promise, so the function must not return before the
        // answer has arrived; the loop below ensures that. A second answer would make set_value
        // throw.
        std::promise<std::string> answer;
        auto future = answer.get_future();
        shell::Responder respond = [&answer](shell::CommandResult r) {
            answer.set_value(r.ok ? r.value.dump() : "err:" + r.error);
        };
        EXPECT_TRUE(dispatcher.dispatch({platform::k_main_window, name, nlohmann::json::object(), false, {}}, respond));
        while (future.wait_for(5ms) != std::future_status::ready) platform.main_thread().run_pending();
        // Finishing steps such as showing and focusing may be posted after the answer, so without
        // this last run callers would compare an incomplete list of calls.
        platform.main_thread().run_pending();
        return future.get();
    }
    std::vector<std::string> calls_for(const std::string& label) {
        std::vector<std::string> out;
        // The label has to be a whole word, either last as in "show auth" or followed by arguments
        // as in "set_position help 100,50". A longer label that merely contains it does not match.
        for (const auto& c : platform.windows().calls())
            if (c.ends_with(" " + label) || c.find(" " + label + " ") != std::string::npos) out.push_back(c);
        return out;
    }
};

struct WindowsFixture : ::testing::Test, WindowsEnv {};

TEST(Catalogue, GivesEachWindowItsRouteSizeAndOptions) {
    const auto* auth = find_catalogue_entry("auth");
    ASSERT_NE(auth, nullptr);
    auto o = system_window_options(*auth);
    EXPECT_EQ(o.url, "/#/auth");
    EXPECT_EQ(o.init_script, "window.location.hash = '#/auth';");
    EXPECT_EQ(o.title, "Sign in");
    EXPECT_EQ(std::make_pair(o.width, o.height), std::make_pair(440.0, 480.0));
    EXPECT_FALSE(o.resizable);
    // A minimum size is optional and absent here, as the window cannot be resized; the resizable
    // permissions window below has one.
    EXPECT_FALSE(o.min_width);
    EXPECT_TRUE(o.visible && o.always_on_top && o.decorations && o.center && !o.transparent);

    auto p = system_window_options(*find_catalogue_entry("permissions"));
    EXPECT_TRUE(p.resizable && p.visible && !p.always_on_top);
    EXPECT_EQ(p.min_width, 480.0);
    EXPECT_EQ(p.min_height, 560.0);
    auto u = system_window_options(*find_catalogue_entry("update"));
    EXPECT_FALSE(u.visible);
    EXPECT_EQ(u.title, "Update Available");

    auto listen = floating_window_options(*find_catalogue_entry("listen"));
    EXPECT_EQ(listen.url, "/#/listen");
    EXPECT_TRUE(listen.transparent && listen.always_on_top && !listen.decorations && !listen.visible);
    // Labels of detached notes carry an id, so they are matched by their beginning and share one
    // entry. The other lookups here are exact and case-sensitive, and an unknown label gives a
    // null pointer.
    EXPECT_EQ(find_catalogue_entry("detached-note-abc")->route, "detached-note?noteId=");
    EXPECT_EQ(find_catalogue_entry("context"), nullptr);
    EXPECT_EQ(find_catalogue_entry("Auth"), nullptr);
}

TEST(Catalogue, OnlyWindowsWhosePagesOpenTheMicrophoneGetAWebProcessOfTheirOwn) {
    // The core captures for Listen, so its page shares the process of the others.
    ::unsetenv("VORN_E2E_NO_NATIVE_CAPTURE");
    EXPECT_FALSE(floating_window_options(*find_catalogue_entry("listen")).own_web_process);
    EXPECT_TRUE(floating_window_options(*find_catalogue_entry("practice")).own_web_process);
    EXPECT_TRUE(system_window_options(*find_catalogue_entry("permissions")).own_web_process);
    for (const char* label : {"input", "notes", "panel", "help"})
        EXPECT_FALSE(floating_window_options(*find_catalogue_entry(label)).own_web_process) << label;
    EXPECT_FALSE(system_window_options(*find_catalogue_entry("update")).own_web_process);
#if VORN_E2E_HOOKS
    // Where the page captures itself, Listen has its own.
    ::setenv("VORN_E2E_NO_NATIVE_CAPTURE", "1", 1);
    // The variable is read when the options are built, not remembered: the same process got the
    // opposite answer above. It is cleared again afterwards because the environment is shared by
    // every test in the process.
    EXPECT_TRUE(floating_window_options(*find_catalogue_entry("listen")).own_web_process);
    ::unsetenv("VORN_E2E_NO_NATIVE_CAPTURE");
#endif
}

TEST_F(WindowsFixture, ASystemWindowIsBuiltThenFinishedInOrder) {
    EXPECT_EQ(call("open_auth_window"), "null");
    // The background is set before the window is shown, so that it does not appear without one,
    // and focus comes last.
    EXPECT_EQ(calls_for("auth"), (std::vector<std::string>{"create auth", "set_solid_background auth", "show auth",
                                                           "focus auth"}));
    // Opening it again shows and focuses the same window.
    EXPECT_EQ(call("open_auth_window"), "null");
    // The four calls of the first open plus one show and one focus; a second create or background
    // call would make it more.
    EXPECT_EQ(calls_for("auth").size(), 6u);

    // "update" is built hidden and left alone by further opens.
    EXPECT_EQ(call("open_update_window"), "null");
    EXPECT_EQ(call("open_update_window"), "null");
    // The second open adds nothing to the list, so a hidden update window cannot pop up by being
    // opened twice. Only the separate show command makes it visible.
    EXPECT_EQ(calls_for("update"), (std::vector<std::string>{"create update", "set_solid_background update"}));
    EXPECT_FALSE(platform.windows().window("update")->visible);
    EXPECT_EQ(call("show_update_window"), "null");
    EXPECT_TRUE(platform.windows().window("update")->visible);
}

TEST_F(WindowsFixture, ABuildFailureIsTheCommandsError) {
    // The failure is armed for one call on one label. The error text has to come back as the
    // command's own answer, and no half-built window may stay behind.
    platform.windows().fail_next("create", "permissions");
    EXPECT_EQ(call("open_permissions_window"), "err:create failed for permissions");
    EXPECT_FALSE(platform.windows().exists("permissions"));
}

TEST_F(WindowsFixture, OnlyTheUsersCloseQuits) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // "open", "close-command", "user-close", "close-missing"
        bool quits;
    };
    // A close by the program must not be taken for the user's, and that distinction must not
    // outlive the close it belongs to. If a close command for a missing window left a mark, the
    // next user close would be mistaken for the program's and would not quit. The last case checks
    // the same after a real close and a rebuild under the same label.
    const Case cases[] = {
        {"user close quits", {"open", "user-close"}, true},
        {"program close does not", {"open", "close-command"}, false},
        {"a close command for a missing window leaves the next user close quitting",
         {"close-missing", "open", "user-close"}, true},
        {"program close, rebuild, user close quits", {"open", "close-command", "open", "user-close"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh environment for each case, so that a quit requested in one cannot show up in the
        // next.
        WindowsEnv f;
        for (const auto& step : c.steps) {
            if (step == "open") {
                EXPECT_EQ(f.call("open_auth_window"), "null");
            } else if (step == "close-command" || step == "close-missing") {
                EXPECT_EQ(f.call("close_auth_window"), "null");
            } else if (step == "user-close") {
                f.platform.windows().user_close("auth");
            }
        }
        // The effects of a close may still be queued, so they are run before the quit request is
        // read.
        f.platform.main_thread().run_pending();
        EXPECT_EQ(f.platform.main_thread().quit_requested(), c.quits);
        EXPECT_FALSE(f.platform.windows().exists("auth"));
    }
}

TEST_F(WindowsFixture, AFloatingWindowIsFinishedInOrder) {
    platform.windows().create(platform::window_options(platform::k_main_window));
    platform.windows().create(floating_window_options(*find_catalogue_entry("help")));
    std::vector<std::string> seen;
    // Set after the windows are created, so the list holds only the events that finishing causes.
    events.set_observer([&](const std::string& name, const nlohmann::ordered_json& payload,
                            const std::optional<std::string>&) { seen.push_back(name + " " + payload.dump()); });
    bool last = false;
    finish_floating_window(app, "help", LogicalPoint{100, 50}, [&] { last = true; }, true);
    const auto calls = calls_for("help");
    const std::vector<std::string> expected_start{"create help", "set_position help 100,50", "make_transparent help",
                                                  "make_floating_panel help", "show help"};
    // Only the beginning is compared exactly. Finishing may add further calls after it, provided
    // the final one is again a show, which the next check pins down.
    ASSERT_GE(calls.size(), expected_start.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected_start.size()), expected_start);
    EXPECT_EQ(calls.back(), "show help");
    EXPECT_TRUE(last);
    // The event is sent once, however often the window is shown while finishing.
    EXPECT_EQ(seen, std::vector<std::string>{R"(window-visibility-changed {"window":"help","visible":true})"});
    EXPECT_TRUE(app.state<WindowManager>().is_panel("help"));

    // A focus change repeats the transparency and the panel behaviour.
    platform.windows().set_focus_from_user("help");
    platform.main_thread().run_pending();
    const auto after = calls_for("help");
    // The search starts after the calls already recorded, because make_transparent also appears
    // among the first ones and would otherwise satisfy this check on its own.
    EXPECT_NE(std::find(after.begin() + calls.size(), after.end(), "make_transparent help"), after.end());
    EXPECT_NE(std::find(after.begin() + calls.size(), after.end(), "reapply_space_behavior help"), after.end());
}

TEST_F(WindowsFixture, VisibilityGoesToEveryWindowInItsKeyOrder) {
    platform.windows().create(platform::window_options(platform::k_main_window));
    std::vector<std::string> seen;
    events.set_observer([&](const std::string& name, const nlohmann::ordered_json& payload,
                            const std::optional<std::string>& target) {
        // An event without a target is written as "*", which tells a broadcast apart from one sent
        // to a single window.
        seen.push_back(name + " " + payload.dump() + " " + target.value_or("*"));
    });
    emit_window_visibility(app, "notes", true);
    // The payload is compared as text, so the key order counts: an ordinary nlohmann::json object
    // sorts its keys and would put "visible" before "window". No window named notes exists here,
    // so the event does not depend on one.
    EXPECT_EQ(seen, std::vector<std::string>{R"(window-visibility-changed {"window":"notes","visible":true} *)"});
    // A label without a window counts as not visible and is no error.
    EXPECT_FALSE(is_window_visible(app, "nowhere"));
}

}  // namespace
}  // namespace vorn::windows
