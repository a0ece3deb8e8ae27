/*
 * Tests the bridge between the private cursor and the rest of the app: its status, its change
 * events, toggling from a coroutine, and the C entry points. Toggles run on a worker while the
 * cursor's work is posted to the main thread, so a test has to pump that thread or the answer does
 * not arrive. Each published change takes the next revision number, which ties a toggle's answer
 * to its event. The final tests cover a main thread that discards its work, calls before
 * initialization, and calls from the wrong thread.
 */
#include "cursor_private/status_and_toggle.hpp"

#include "core/app.hpp"
#include "cursor_private/cursor_entry_points.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace vorn::cursor_private {
namespace {

using namespace std::chrono_literals;

// The members are in dependency order: the bus needs the platform, and the app holds on to all
// three before it. Reordering them would hand out references to objects not yet built.
struct Desktop {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{}};
    std::vector<std::pair<std::string, nlohmann::ordered_json>> seen;

    explicit Desktop(bool supported) {
        // Has to be set before the start below, which publishes the support it finds.
        platform.cursor().supported = supported;
        app.manage<CursorPrivateState>();
        // Installed before the start, so `seen[0]` is the very first event.
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload,
                                   const std::optional<std::string>&) { seen.emplace_back(name, payload); });
        start_private_cursor(app);
        platform.main_thread().run_pending();
    }

    // Runs a toggle as a command task would, pumping the main thread meanwhile.
    CursorPrivateStatus toggle() {
        std::promise<CursorPrivateStatus> result;
        auto done = result.get_future();
        // The app and the promise are passed as parameters, not captured. The lambda object dies
        // at the end of this statement, while parameters live on in the coroutine. The references
        // stay valid because this function does not return before the future is ready; the loop
        // below runs the main thread's work between short waits, since a plain wait would block
        // the toggle for good.
        runtime.spawn(
            [](App& app, std::promise<CursorPrivateStatus>& out) -> boost::asio::awaitable<void> {
                try {
                    auto status = co_await toggle_private_cursor(app);
                    out.set_value(status);
                } catch (...) {
                    // Carries a failure over to the waiting thread, where get() rethrows it.
                    // Without this the loop would spin forever.
                    out.set_exception(std::current_exception());
                }
            }(app, result));
        while (done.wait_for(1ms) != std::future_status::ready) platform.main_thread().run_pending();
        return done.get();
    }
};

TEST(CursorBridge, StartPublishesRevisionOneWithSupportFound) {
    for (bool supported : {false, true}) {
        Desktop d(supported);
        auto status = read_cursor_private_status(d.app);
        // The start itself uses up revision 1, so the first toggle answers with 2.
        EXPECT_EQ(status.revision, 1u);
        EXPECT_FALSE(status.enabled);
        EXPECT_EQ(status.supported, supported);
        ASSERT_EQ(d.seen.size(), 1u);
        EXPECT_EQ(d.seen[0].first, "cursor-private:changed");
        EXPECT_EQ(d.seen[0].second.dump(),
                  std::string(R"({"supported":)") + (supported ? "true" : "false") +
                      R"(,"enabled":false,"error":null,"revision":1})");
    }
}

TEST(CursorBridge, AToggleAnswersTheRevisionOfItsEvent) {
    Desktop d(true);
    auto on = d.toggle();
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.revision, 2u);
    // The event and the answer have to agree in full, not just in the revision, so that a listener
    // and the caller see the same state.
    EXPECT_EQ(d.seen.back().second, serialize_cursor_private_status(on));
    auto off = d.toggle();
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.revision, 3u);
    EXPECT_EQ(d.platform.cursor().hide_balance(), 0);
}

TEST(CursorBridge, UnsupportedTogglesCarryTheUnavailableText) {
    Desktop d(false);
    // A refused toggle still publishes and still takes a new revision, and the error text is
    // repeated each time.
    for (std::uint64_t revision : {2u, 3u}) {
        auto status = d.toggle();
        EXPECT_EQ(status.revision, revision);
        EXPECT_EQ(status.error, std::optional<std::string>(k_unavailable_text));
        EXPECT_EQ(d.seen.back().second.dump(),
                  R"({"supported":false,"enabled":false,"error":"Private cursor control is unavailable on this macOS version","revision":)" +
                      std::to_string(revision) + "}");
    }
    EXPECT_EQ(d.platform.cursor().hides, 0);
}

// A main thread that drops every closure unrun, as a loop that has gone does.
class DroppingMainThread final : public platform::MainThread {
public:
    // The closure is destroyed on return without being run, along with whatever it had captured to
    // send the answer.
    void post(std::function<void()>) override {}
    bool is_current() const override { return true; }
};

// Forwards to a headless platform for nearly everything and replaces the main thread, so the
// toggle differs from the other tests only in how its posted work ends.
class DroppingPlatform final : public platform::Platform {
public:
    platform::MainThread& main_thread() override { return m_main; }
    platform::WindowSystem& windows() override { return m_inner.windows(); }
    platform::Opener& opener() override { return m_inner.opener(); }
    platform::SingleInstance& single_instance() override { return m_inner.single_instance(); }
    platform::SecretStore& secrets() override { return m_inner.secrets(); }
    platform::AudioInput& audio_input() override { return m_inner.audio_input(); }
    platform::CursorControl& cursor() override { return m_inner.cursor(); }
    platform::ScreenSource& screens() override { return m_inner.screens(); }
    void install_web_host(platform::WebHost host) override { m_inner.install_web_host(std::move(host)); }
    int run(std::function<void()> on_ready) override { return m_inner.run(std::move(on_ready)); }
    void quit() override {}

private:
    DroppingMainThread m_main;
    platform::headless::HeadlessPlatform m_inner;
};

// A toggle whose posted work is thrown away has to end with an error, not wait forever for an
// answer that cannot come.
TEST(CursorBridge, AToggleDroppedUnansweredIsChannelClosed) {
    DroppingPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{}};
    app.manage<CursorPrivateState>();
    start_private_cursor(app);

    std::promise<std::string> error;
    auto done = error.get_future();
    runtime.spawn([](App& app, std::promise<std::string>& out) -> boost::asio::awaitable<void> {
        try {
            co_await toggle_private_cursor(app);
            // Marks the wrong outcome with a text of its own, so the comparison at the end fails
            // clearly if an answer did arrive.
            out.set_value("answered");
        } catch (const std::exception& e) {
            out.set_value(e.what());
        }
    }(app, error));
    // Bounds the wait, so a toggle that hangs is reported as a failure before get() could block.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(done.get(), "channel closed");
}

TEST(CursorEntryPoints, TogglesAndShutdownBeforeInitDoNothing) {
    platform::headless::HeadlessPlatform platform;
    bind_cursor_desktop(platform.main_thread(), platform.cursor());
    // Support is on, so the lack of calls below can only come from the missing initialization.
    platform.cursor().supported = true;
    vorn_cursor_toggle();
    vorn_cursor_shutdown();
    EXPECT_EQ(platform.cursor().hides + platform.cursor().shows, 0);
}

TEST(CursorEntryPointsDeathTest, OffTheMainThreadAborts) {
    // This style runs the death test in a freshly started process. Merely forking is unreliable
    // here, because the tests use threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::headless::HeadlessPlatform platform;
    bind_cursor_desktop(platform.main_thread(), platform.cursor());
    // Runs the call on a new thread, where the main-thread check must fail. The abort ends the
    // whole child process, so join() does not return in the passing case.
    auto off_main = [](auto fn) {
        std::thread t(fn);
        t.join();
    };
    // The null callback is not reached, since the thread check comes first. The pattern is a
    // regular expression: the doubled backslashes make the parentheses literal, and the function's
    // signature is part of the expected text, so changing it means changing this line.
    EXPECT_DEATH(off_main([] { vorn_cursor_init(nullptr); }),
                 "cursor_private: void vorn_cursor_init\\(ChangedFn\\): .*Cursor bridge requires the main thread");
    EXPECT_DEATH(off_main([] { vorn_cursor_toggle(); }),
                 "void vorn_cursor_toggle\\(void\\): .*Cursor bridge requires the main thread");
    EXPECT_DEATH(off_main([] { vorn_cursor_shutdown(); }),
                 "void vorn_cursor_shutdown\\(void\\): .*Cursor bridge requires the main thread");
}

}  // namespace
}  // namespace vorn::cursor_private
