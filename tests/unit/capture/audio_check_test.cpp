/*
 * Runs the audio check commands against the headless platform's scripted microphone: start, status
 * by id, stop, and the stop after a set time. One check is current at a time, and a new start
 * replaces it. A start is also refused while the realtime session is active, so the fixture
 * registers both states and connects them. Capture works in the background, so the tests poll or
 * wait with a limit.
 */
#include "capture/audio_check.hpp"

#include "core/app.hpp"
#include "app/command_specs.hpp"
#include "core/command_table.hpp"
#include "capture/commands.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/session_record/realtime_state.hpp"
#include "realtime/connection/session_audio.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace vorn::capture {
namespace {

using namespace std::chrono_literals;
using platform::headless::AudioStep;
using realtime::RealtimeSession;
constexpr std::size_t k_block_in = 8193;  // one block of the fake's 48 kHz source

struct AudioCheckFixture : ::testing::Test {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    App app{platform, events, runtime, AppPaths{}};
    CommandTable table{command_specs()};

    AudioCheckFixture() {
        app.manage<realtime::RealtimeState>();
        app.manage<AudioCheckState>();
        realtime::connect_audio_check(app);
        register_commands(table);
    }
    ~AudioCheckFixture() override {
        // Ends a check that the test left running before the runtime shuts down. An id that
        // matches no running check is harmless here, and call turns standard exceptions into text,
        // so they do not leave the destructor.
        call("stop_audio_check", {{"id", current_id}});
        runtime.shutdown();
    }

    std::string current_id;
    // The command's value as JSON text, or "err:" and its error.
    std::string call(std::string_view name, const nlohmann::json& args) {
        const auto* entry = table.find(name);
        try {
            CommandCall command{app, "listen", decode_args(*entry->spec, args, false)};
            if (entry->sync) return entry->sync(command).dump();
            // An async command runs on the runtime's threads while get() blocks the test's thread.
            // An exception from the coroutine is rethrown by get() and caught below.
            return boost::asio::co_spawn(runtime.io(), entry->async(command), boost::asio::use_future).get().dump();
        } catch (const std::exception& e) {
            return std::string("err:") + e.what();
        }
    }
    std::string start(const std::string& id, const std::string& source = "mic") {
        // Set even if the start then fails, so the destructor names the last id tried.
        current_id = id;
        return call("start_audio_check", {{"id", id}, {"source", source}});
    }
    nlohmann::json status(const std::string& id) {
        const std::string answer = call("audio_check_status", {{"id", id}});
        // An error is returned as a JSON string, which tests compare as text; indexing it by key
        // would throw.
        if (answer.starts_with("err:")) return answer;
        return nlohmann::json::parse(answer);
    }
};

TEST_F(AudioCheckFixture, AMicrophoneCheckReportsWhatItHears) {
    EXPECT_EQ(status("a"), "err:audio_check_not_found");
    ASSERT_EQ(start("a"), "null");
    EXPECT_EQ(call("audio_check_status", {{"id", "a"}}),
              R"({"active":true,"received":false,"detected":false,"level":0.0,"failed":false})")
        << "its keys in their order";

    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.005f)));
    nlohmann::json s;
    // Polls for about 2 s at most (200 times 10 ms) until the buffer has been processed.
    for (int i = 0; i < 200 && !(s = status("a"))["received"].get<bool>(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(s["detected"]) << "0.005 of full scale is a signal";
    // 0.005 * 32767 is 163.8, which rounds to 164 as a 16-bit sample, so the level is 164 / 32767
    // and not exactly 0.005.
    EXPECT_NEAR(s["level"].get<double>(), 164.0 / 32767.0, 1e-12);

    // Only one buffer was played, so its level is out of date by now, while received and detected
    // stay set.
    std::this_thread::sleep_for(800ms);
    s = status("a");
    EXPECT_EQ(s["level"], 0.0) << "a level older than 700 ms reads 0";
    EXPECT_TRUE(s["received"] && s["detected"] && s["active"]);

    EXPECT_EQ(call("stop_audio_check", {{"id", "someone-else"}}), "null");
    EXPECT_TRUE(status("a")["active"]) << "another id stops nothing";
    EXPECT_EQ(call("stop_audio_check", {{"id", "a"}}), "null");
    s = status("a");
    EXPECT_EQ(s["active"], false);
    EXPECT_EQ(s["failed"], false);
    EXPECT_TRUE(s["received"]) << "the last status stays readable";
}

TEST_F(AudioCheckFixture, StartsAreCheckedAndReplaceTheLastCheck) {
    for (const char* source : {"Mic", "mix", ""}) EXPECT_EQ(start("x", source), "err:invalid_audio_source") << source;

    // The flag is set by hand to imitate a running session, and cleared again so that the later
    // starts are accepted.
    app.state<realtime::RealtimeState>().session.with([](RealtimeSession& s) { s.active = true; });
    EXPECT_EQ(start("x"), "err:session_already_active");
    app.state<realtime::RealtimeState>().session.with([](RealtimeSession& s) { s.active = false; });

    ASSERT_EQ(start("first"), "null");
    ASSERT_EQ(start("second"), "null");
    // This differs from the audio_check_not_found given for an id that was never started.
    EXPECT_EQ(status("first"), "err:audio_check_replaced");
    EXPECT_TRUE(status("second")["active"]);
    // The second check's capture opens its stream on a thread of its own.
    ASSERT_TRUE(platform.audio_input().wait_until_opened(2, 30s));
    // Both streams have been opened by now, so a count of one means that the first was closed and
    // not that the second is late.
    EXPECT_EQ(platform.audio_input().streams_alive(), 1u) << "the first check's capture was stopped";

    platform.audio_input().set_default_source(std::nullopt);
    EXPECT_EQ(start("third"), "err:Aucun périphérique d'entrée audio disponible");
    // A start that fails still leaves a status to read under its own id.
    const auto failed = status("third");
    EXPECT_EQ(failed["failed"], true);
    EXPECT_EQ(failed["active"], false);
}

TEST_F(AudioCheckFixture, ACheckStopsItselfAfterItsTime) {
    // Shortened before the start so that the test stays brief: the check must still run at 100 ms
    // and then has about 2 s to stop.
    app.state<AudioCheckState>().auto_stop = 300ms;
    ASSERT_EQ(start("a"), "null");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(status("a")["active"]);
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i) {
        std::this_thread::sleep_for(20ms);
        stopped = !status("a")["active"].get<bool>();
    }
    EXPECT_TRUE(stopped);
    // Running out of time counts as a normal stop, not as a failure.
    EXPECT_EQ(status("a")["failed"], false);
}

}  // namespace
}  // namespace vorn::capture
