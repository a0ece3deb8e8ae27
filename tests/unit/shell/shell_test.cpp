/*
 * Drives the Shell on a headless platform, from the message a page sends to the JSON reply it gets
 * back. ShellFixture owns platform, context and shell; start builds the shell and turns its loop,
 * send delivers a message for a named window, and the collected replies show the outcome as "ok"
 * or "err". Hooks, commands and plugins are set before start, and pages are simulated after it or
 * during setup. Other tests check the text built for pages: reply envelopes, event scripts and the
 * bridge script.
 */
#include "platform/window_labels.hpp"
#include "shell/shell.hpp"

#include "config/application_context.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/page_scripts.hpp"
#include "shell/plugins.hpp"

#include <gtest/gtest.h>

namespace vorn::shell {
namespace {

using platform::headless::HeadlessPlatform;

// The permissions come from the config module's own tables, so the ACL tests below depend on them.
// The version is what "plugin:app|version" answers.
config::ApplicationContext test_context() {
    config::ApplicationContext c;
    c.version = "1.3.4";
    c.main_window.label = platform::k_main_window;
    c.main_window.url = "index.html";
    c.main_window.visible = false;
    c.permissions = config::build_permission_tables();
    return c;
}

struct ShellFixture : ::testing::Test {
    HeadlessPlatform platform;
    // platform and context must stay declared above shell: members are built in declaration order
    // and destroyed in reverse, and shell is constructed from both.
    config::ApplicationContext context = test_context();
    Shell shell{platform, context, {"vorn"}};
    std::vector<std::string> replies;

    // The callback captures this, so it must not be called once the fixture is gone. Replies are
    // kept in the order they arrive.
    std::function<void(std::string)> collect() {
        return [this](std::string r) { replies.push_back(std::move(r)); };
    }
    void send(const std::string& window, const nlohmann::json& message) {
        platform.deliver_message(window, message.dump(), collect());
    }
    // Builds the shell and runs its first loop turn: "main" and the setup step.
    void start(Shell::SetupHook setup = {}) {
        shell.set_setup(std::move(setup));
        ASSERT_TRUE(shell.build());
        // Queues the quit before the loop starts, so run returns by itself instead of blocking the
        // test.
        platform.main_thread().post([this] { platform.quit(); });
        shell.run();
    }
};

TEST_F(ShellFixture, CallsBeforeTheSetupStepReturnsWaitForIt) {
    shell.set_command_hook([](Invocation call, Responder respond) {
        respond(CommandResult::success(call.window + ":" + call.command));
    });
    bool setup_ran = false;
    start([&](Shell&) {
        // The page of "main" may already call while setup runs.
        send(platform::k_main_window, {{"cmd", "get_settings"}, {"args", nlohmann::json::object()}});
        // No reply yet: the call is held, not refused, and is answered by the time start returns.
        EXPECT_TRUE(replies.empty());
        setup_ran = true;
    });
    EXPECT_TRUE(setup_ran);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], R"({"ok":"main:get_settings"})");
    EXPECT_TRUE(platform.windows().exists(platform::k_main_window));
}

TEST_F(ShellFixture, AnswersItsOwnCommandsAndReportsUnknownOnes) {
    start();
    send(platform::k_main_window, {{"cmd", "plugin:app|version"}});
    send(platform::k_main_window, {{"cmd", "nope"}, {"args", nlohmann::json::object()}});
    platform.deliver_message(platform::k_main_window, "not json", collect());
    platform.deliver_message(platform::k_main_window, R"({"args":{}})", collect());
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], R"({"ok":"1.3.4"})");
    EXPECT_EQ(replies[1], R"({"err":"Command nope not found"})");
    // The parser stops at column 2 because the "n" of "not json" could still begin null, but the
    // "o" after it cannot.
    EXPECT_EQ(replies[2], R"({"err":"invalid bridge message: expected valid JSON at line 1 column 2"})");
    EXPECT_EQ(replies[3], R"({"err":"invalid bridge message: `cmd` must be a string"})");
}

TEST_F(ShellFixture, RefusalsSayWhatWasWrongInOurWordsAndQuoteLittle) {
    start();
    // A mebibyte of text, so a reply that echoed its input would break the 300-byte limit below.
    // The unknown command is cut to 200 characters plus "...", which makes a reply of 231 bytes;
    // for the huge event name the reply gives just the type.
    const std::string huge(1 << 20, 'x');
    struct Case {
        const char* what;
        std::string message;
        std::string error;
    };
    const Case cases[] = {
        {"no event", R"({"cmd":"plugin:event|emit","args":{}})", "command emit missing required key event"},
        {"a number for the event", R"({"cmd":"plugin:event|emit","args":{"event":5}})",
         "invalid args `event` for command `emit`: invalid type: integer `5`, expected a string"},
        {"a huge event name of the wrong type", R"({"cmd":"plugin:event|emit_to","args":{"target":"main","event":[")" + huge + R"("]}})",
         "invalid args `event` for command `emit_to`: invalid type: sequence, expected a string"},
        {"a huge unknown command", R"({"cmd":")" + huge + R"("})", "Command " + std::string(200, 'x') + "... not found"},
        {"args that are no map", R"({"cmd":"get_version","args":[1]})",
         "invalid bridge message: `args` must be a map, found sequence"},
        {"a message that is no map", R"("get_version")",
         R"(invalid bridge message: expected a map, found string \"get_version\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replies.clear();
        platform.deliver_message(platform::k_main_window, c.message, collect());
        ASSERT_EQ(replies.size(), 1u);
        // c.error is pasted into the JSON as it stands, so the quotes in it are written already
        // escaped.
        EXPECT_EQ(replies[0], R"({"err":")" + c.error + R"("})");
        EXPECT_LT(replies[0].size(), 300u);
    }
}

TEST_F(ShellFixture, APageThatIsNotOursCallsNoAppCommand) {
    bool ran = false;
    shell.set_command_hook([&](Invocation, Responder respond) {
        ran = true;
        respond(CommandResult::success());
    });
    start();
    // Calls on_page_message directly because its last argument tells whether the page is one of
    // the app's own. The same message is refused with false and reaches the hook with true.
    shell.on_page_message(platform::k_main_window, R"({"cmd":"get_settings","args":{}})", collect(), false);
    EXPECT_FALSE(ran);
    EXPECT_EQ(replies.at(0), R"({"err":"Command get_settings not allowed by ACL"})");
    shell.on_page_message(platform::k_main_window, R"({"cmd":"get_settings","args":{}})", collect(), true);
    EXPECT_TRUE(ran) << "the app's own page still may";
}

TEST_F(ShellFixture, AKeyGivenTwiceIsRefusedNotSilentlyTheLast) {
    bool ran = false;
    shell.set_command_hook([&](Invocation, Responder respond) {
        ran = true;
        respond(CommandResult::success());
    });
    start();
    // Written as text because a nlohmann::json object cannot hold a key twice. Parsed in that
    // library's usual way, "b" would silently win. The check also reaches down into args.settings,
    // not just the top level.
    platform.deliver_message(platform::k_main_window, R"({"cmd":"save_settings","args":{"settings":{"audioSource":"a","audioSource":"b"}}})",
                             collect());
    EXPECT_FALSE(ran);
    EXPECT_EQ(replies.at(0), R"({"err":"duplicate field `audioSource`"})");
}

TEST_F(ShellFixture, TheCallerIsTheDeliveringWindowNotAnythingInTheMessage) {
    std::string seen;
    shell.set_command_hook([&](Invocation call, Responder respond) {
        seen = call.window;
        respond(CommandResult::success());
    });
    start();
    // The message claims to be "main" in three places, yet the hook must see "listen", the name
    // given to deliver_message. A success without a value is answered as null.
    send("listen", {{"cmd", "x"}, {"window", platform::k_main_window}, {"label", platform::k_main_window}, {"args", {{"window", platform::k_main_window}}}});
    EXPECT_EQ(seen, "listen");
    EXPECT_EQ(replies.at(0), R"({"ok":null})");
}

TEST_F(ShellFixture, EventsReachEveryWindowOrTheNamedOne) {
    start();
    platform.windows().create(platform::window_options("listen"));
    send(platform::k_main_window, {{"cmd", "plugin:event|emit"}, {"args", {{"event", "theme-sync"}, {"payload", {{"dark", true}}}}}});
    send(platform::k_main_window, {{"cmd", "plugin:event|emit_to"},
                  {"args", {{"target", "listen"}, {"event", "listen:close-requested"}, {"payload", nullptr}}}});
    // The loop turned by start has ended, so work posted to the main thread since then waits for
    // run_pending.
    platform.main_thread().run_pending();
    auto main = platform.windows().window(platform::k_main_window);
    auto listen = platform.windows().window("listen");
    // emit reaches both windows and emit_to just its target, hence one script for main and two for
    // listen, in sending order.
    ASSERT_EQ(main->scripts.size(), 1u);
    ASSERT_EQ(listen->scripts.size(), 2u);
    EXPECT_NE(main->scripts[0].find("theme-sync"), std::string::npos);
    EXPECT_NE(listen->scripts[1].find("listen:close-requested"), std::string::npos);
    // The quotes carry backslashes because the envelope is JSON text inside a JavaScript string
    // literal.
    EXPECT_NE(listen->scripts[1].find(R"(\"target\":\"listen\")"), std::string::npos);
}

// A value given as text gets the same envelope whatever room its writer left
// in front of it; the room never reaches the page.
TEST(AnswerText, WrapsATextValueWhateverRoomItLeaves) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t room;
        std::string page;
    };
    // room counts the bytes in front of the value that are not part of it. The opening {"ok": is
    // six characters, so six is an exact fit, two is too little and nine leaves three to drop. In
    // the last case the tab and the space after the six belong to the value and stay.
    const std::vector<Case> cases = {
        {"no room", R"([{"id":"a"}])", 0, R"({"ok":[{"id":"a"}]})"},
        {"too little room", R"(  [{"id":"a"}])", 2, R"({"ok":[{"id":"a"}]})"},
        {"the envelope's room", R"(      [{"id":"a"}])", 6, R"({"ok":[{"id":"a"}]})"},
        {"room to spare", R"(         [{"id":"a"}])", 9, R"({"ok":[{"id":"a"}]})"},
        {"an empty list in its room", "      []", 6, R"({"ok":[]})"},
        {"leading spaces of the value kept", "      \t [1]", 6, "{\"ok\":\t [1]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer_text(CommandResult::success_text(c.text, c.room)), c.page);
    }
    EXPECT_EQ(answer_text(CommandResult::success(Json::array({1}))), R"({"ok":[1]})");
    EXPECT_EQ(answer_text(CommandResult::failure("no \"notes\"")), R"({"err":"no \"notes\""})");
}

TEST(EventBusScript, PayloadTextNeverBecomesCode) {
    // The payload tries to close the string, run code and end the script element, and its last
    // byte is not valid UTF-8.
    const auto script = EventBus::delivery_script("x", "\");alert(1);//</script>\xff", std::nullopt);
    // The envelope is one JS string literal: the only unescaped quotes are its own.
    const auto open = script.find("deliver(\"");
    ASSERT_NE(open, std::string::npos);
    // The text up to and including the opening quote is 9 characters and the closing "); is 3, so
    // body is what lies between the literal's own quotes.
    const auto body = script.substr(open + 9, script.size() - (open + 9) - 3);
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A backslash takes the next character with it, so \" passes, while in \\" the pair is
        // skipped and the quote is reported.
        if (body[i] == '\\') {
            ++i;
            continue;
        }
        EXPECT_NE(body[i], '"') << "unescaped quote at " << i << " in " << script;
    }
    EXPECT_TRUE(script.ends_with("\");"));
    EXPECT_NE(script.find("\xEF\xBF\xBD"), std::string::npos);  // invalid UTF-8 replaced, not thrown
}

// The pages capture the microphone themselves only when the bridge says the
// core does not; test builds may turn native capture off for the end-to-end tests.
TEST(BridgeScript, DeclaresNativeCapture) {
    EXPECT_NE(bridge_script("listen").find("nativeCapture: true,"), std::string::npos);
    EXPECT_NE(bridge_script("listen", false).find("nativeCapture: false,"), std::string::npos);
    ::unsetenv("VORN_E2E_NO_NATIVE_CAPTURE");
    EXPECT_TRUE(bridge_declares_native_capture());
    ::setenv("VORN_E2E_NO_NATIVE_CAPTURE", "yes", 1);
    // The value "yes" changes nothing. "1" turns native capture off, and just in builds with
    // VORN_E2E_HOOKS set; the others ignore it.
    EXPECT_TRUE(bridge_declares_native_capture());
    ::setenv("VORN_E2E_NO_NATIVE_CAPTURE", "1", 1);
#if VORN_E2E_HOOKS
    EXPECT_FALSE(bridge_declares_native_capture());
#else
    EXPECT_TRUE(bridge_declares_native_capture());
#endif
    ::unsetenv("VORN_E2E_NO_NATIVE_CAPTURE");
}

TEST_F(ShellFixture, PagesMayCallOnlyThePermittedShellCommands) {
    bool ran = false;
    // Registering a command does not permit it: this handler and the opener plugin both exist, but
    // the ACL refuses the two calls before they run. The version call goes through, so the
    // refusals are not a blanket ban.
    shell.add_command("plugin:window|close", [&](const std::string&, const nlohmann::json&) {
        ran = true;
        return nlohmann::json();
    });
    shell.add_plugin(opener_plugin());
    start();
    send("detached-note-1", {{"cmd", "plugin:window|close"}});
    send(platform::k_main_window, {{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://example.com"}}}});
    send(platform::k_main_window, {{"cmd", "plugin:app|version"}});
    EXPECT_FALSE(ran);
    EXPECT_TRUE(platform.opener().opened().empty());
    EXPECT_EQ(replies, (std::vector<std::string>{R"({"err":"Command plugin:window|close not allowed by ACL"})",
                                                 R"({"err":"Command plugin:opener|open_url not allowed by ACL"})",
                                                 R"({"ok":"1.3.4"})"}));

    // A page that is not one of the app's own is refused even permitted keys.
    replies.clear();
    shell.on_page_message(platform::k_main_window, R"({"cmd":"plugin:app|version"})", collect(), false);
    EXPECT_EQ(replies.at(0), R"({"err":"Command plugin:app|version not allowed by ACL"})");
}

TEST_F(ShellFixture, OpenerTakesOnlyWebMailAndPhoneAddresses) {
    shell.add_plugin(opener_plugin());
    start();
    const auto& open_external = platform.web_host().open_external;
    ASSERT_TRUE(open_external);
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/a?b=c", true}, {"HTTP://example.com", true},     {"mailto:a@b.c", true},
        {"tel:+33123", true},                {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"vorn://auth?token=x", false},      {"https:relative", false},      {"", false},
    };
    for (const auto& c : cases) {
        if (c.opened) {
            EXPECT_NO_THROW(open_external(c.url)) << c.url;
        } else {
            try {
                open_external(c.url);
                ADD_FAILURE() << "opened " << c.url;
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "Unsupported URL scheme") << c.url;
            }
        }
    }
    EXPECT_EQ(platform.opener().opened(),
              (std::vector<std::string>{"https://example.com/a?b=c", "HTTP://example.com", "mailto:a@b.c", "tel:+33123"}));
}

TEST_F(ShellFixture, TheFileDialogAnswersTheChosenPathOrNull) {
    shell.add_plugin(dialog_plugin());
    start();
    // The outermost braces make an array, so this is a list with one filter object in it.
    const nlohmann::json filters = {{{"name", "Resume or context document"}, {"extensions", {"pdf", "docx"}}}};
    platform.dialogs().script_open(std::vector<std::string>{"/home/u/cv.pdf"});
    send(platform::k_main_window, {{"cmd", "plugin:dialog|open"}, {"args", {{"multiple", false}, {"directory", false}, {"filters", filters}}}});
    // The call above used up the scripted answer, so this dialog has none and gives null.
    send(platform::k_main_window, {{"cmd", "plugin:dialog|open"}, {"args", {{"filters", filters}}}});  // cancelled
    platform.dialogs().script_open(std::vector<std::string>{"/a", "/b"});
    send(platform::k_main_window, {{"cmd", "plugin:dialog|open"}, {"args", {{"multiple", true}}}});
    send(platform::k_main_window, {{"cmd", "plugin:dialog|open"}, {"args", {{"filters", "pdf"}}}});
    EXPECT_EQ(replies, (std::vector<std::string>{R"({"ok":"/home/u/cv.pdf"})", R"({"ok":null})", R"({"ok":["/a","/b"]})",
                                                 R"({"err":"invalid args `filters` for command `open`"})"}));
    const auto requests = platform.dialogs().requests();
    // Three dialogs for four calls: a string in place of the filter list is refused before a
    // dialog opens.
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].name, "Resume or context document");
    EXPECT_EQ(requests[0].filters[0].extensions, (std::vector<std::string>{"pdf", "docx"}));
    EXPECT_FALSE(requests[0].multiple);
    // The dialog belongs to the window that asked for it.
    EXPECT_EQ(requests[0].parent, platform::k_main_window);
}

TEST_F(ShellFixture, PluginsInitialiseInRegistrationOrder) {
    shell.add_plugin(single_instance_plugin({}));
    shell.add_plugin(opener_plugin());
    shell.add_plugin(capture_protection_plugin());
    ASSERT_TRUE(shell.build());
    EXPECT_EQ(shell.plugin_names(), (std::vector<std::string>{"single-instance", "opener", "capture-protection"}));
}

using ShellDeathTest = ShellFixture;

TEST_F(ShellDeathTest, AFailingSetupStepStopsTheProgramWithItsText) {
    // The threadsafe style starts the test binary afresh for the child instead of going on from a
    // bare fork, which matters when the process has other threads. EXPECT_EXIT matches the text
    // against the child's stderr, and the parent does not run start itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start([](Shell&) { throw std::runtime_error("no data folder"); }), ::testing::ExitedWithCode(1),
                "Failed to setup app: no data folder");
}

}  // namespace
}  // namespace vorn::shell
