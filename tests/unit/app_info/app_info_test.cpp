/*
 * Calls the app_info commands through the command table, with arguments decoded against their
 * specs, and checks the build facts and which addresses open_external hands to the platform's
 * opener. The call helper takes the App as a parameter, so one table also serves a second App
 * whose opener throws. open_error turns a CommandError into its text, and an empty string means
 * success.
 */
#include "app_info/commands.hpp"

#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"
#include "shell/event_bus.hpp"
#include "core/command_error.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <stdexcept>

namespace vorn::app_info {
namespace {

// The headless desktop, with an opener that cannot be started.
class BrokenOpenerPlatform final : public platform::Platform {
public:
    // Everything except opener() is forwarded to the wrapped headless platform, so an App built on
    // this class differs only in how it opens addresses.
    platform::MainThread& main_thread() override { return m_inner.main_thread(); }
    platform::WindowSystem& windows() override { return m_inner.windows(); }
    platform::Opener& opener() override { return m_opener; }
    platform::SingleInstance& single_instance() override { return m_inner.single_instance(); }
    platform::SecretStore& secrets() override { return m_inner.secrets(); }
    platform::AudioInput& audio_input() override { return m_inner.audio_input(); }
    platform::CursorControl& cursor() override { return m_inner.cursor(); }
    platform::ScreenSource& screens() override { return m_inner.screens(); }
    void install_web_host(platform::WebHost host) override { m_inner.install_web_host(std::move(host)); }
    int run(std::function<void()> on_ready) override { return m_inner.run(std::move(on_ready)); }
    void quit() override { m_inner.quit(); }

private:
    struct Opener final : platform::Opener {
        void open_url(const std::string&) override {
            // This is a plain runtime_error, while open_error catches only CommandError. The
            // command therefore has to convert it, or the exception would escape and fail the
            // test.
            throw std::runtime_error("cannot start xdg-open: No such file or directory");
        }
    };
    platform::headless::HeadlessPlatform m_inner;
    Opener m_opener;
};

struct AppInfoFixture : ::testing::Test {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};

    AppInfoFixture() { register_commands(table); }

    CommandValue call(App& on, const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        // Works for registered synchronous commands only, since it goes straight to the entry's
        // spec and its sync handler.
        const auto* entry = table.find(name);
        CommandCall c{on, platform::k_main_window, decode_args(*entry->spec, args, false)};
        return entry->sync(c);
    }
    std::string open_error(App& on, const std::string& url) {
        try {
            call(on, "open_external", {{"url", url}});
        } catch (const CommandError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(AppInfoFixture, BuildFactsNameThisBuildAndTheRealMachine) {
    // The expected architecture comes from the running kernel, so none is hard-coded. The version
    // is fixed text in two places below, and comparing the dump also fixes the order of the keys.
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(call(app, "get_version"), "1.3.4");
    EXPECT_EQ(call(app, "get_platform"), "linux");
    EXPECT_EQ(call(app, "get_app_info").dump(),
              R"({"version":"1.3.4","platform":"linux","arch":")" + std::string(names.machine) + R"("})");
}

TEST_F(AppInfoFixture, OnlyWebMailAndPhoneAddressesReachTheOpenerUnchanged) {
    struct Case {
        const char* url;
        bool opened;
    };
    // The rows show that the scheme is matched from the first character and that HTTPS may be in
    // capitals. A leading space or a missing "//" after "https:" is refused. What follows an
    // accepted scheme is not restricted: spaces, semicolons and "$(id)" pass as they are.
    const std::vector<Case> cases{
        {"https://vorn.app/changelog", true},
        {"http://127.0.0.1:8080/a b?c=d#e", true},
        {"HTTPS://VORN.APP", true},
        {"mailto:?subject=Note: a; rm -rf ~&body=$(id)", true},
        {"tel:+33 1 23 45 67 89", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"vorn://auth?token=t", false},
        {"ftp://vorn.app", false},
        {"https:vorn.app", false},
        {" https://vorn.app", false},
        {"/usr/bin/xterm", false},
        {"", false},
    };
    std::vector<std::string> expected_opened;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(open_error(app, c.url), c.opened ? "" : "Unsupported URL scheme");
        if (c.opened) expected_opened.emplace_back(c.url);
    }
    // One comparison covers text and order, and also shows that no refused address reached the
    // opener.
    EXPECT_EQ(platform.opener().opened(), expected_opened);
}

TEST_F(AppInfoFixture, AnOpenerThatCannotStartGivesTheSystemsReason) {
    BrokenOpenerPlatform broken;
    // The second App needs an event bus bound to its own platform; the runtime can be shared.
    shell::EventBus broken_events{broken};
    App broken_app{broken, broken_events, runtime, AppPaths{}};
    EXPECT_EQ(open_error(broken_app, "https://vorn.app"), "cannot start xdg-open: No such file or directory");
}

}  // namespace
}  // namespace vorn::app_info
