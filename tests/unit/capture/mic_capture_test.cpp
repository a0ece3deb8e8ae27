/*
 * Runs the microphone capture against a fake audio input and checks what comes out of it:
 * websocket messages on a channel, events on the bus and flags in a shared record. A test plays
 * samples or an error into the input, the capture handles them on its own thread, and the test
 * polls until the result shows. The record also steers the capture: clearing its active flag asks
 * for a stop, and capture_ended reports that the stop is done. The fixture's destructor relies on
 * that same pair of flags.
 */
#include "capture/mic_capture.hpp"

#include "capture/audio_check_state.hpp"
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/connection/session_audio.hpp"
#include "shell/event_bus.hpp"
#include "support/base64.hpp"
#include "support/runtime.hpp"

#include <optional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace vorn::capture {
namespace {

using namespace std::chrono_literals;
using platform::headless::AudioStep;
using realtime::RealtimeSession;
using Clock = std::chrono::steady_clock;

// The fake microphone's default source: 48 kHz mono, so a block is 8193
// samples in and 4097 out.
constexpr std::size_t k_block_in = 8193;

struct MicFixture : ::testing::Test {
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{1, 1};
    App app{platform, events, runtime, AppPaths{}};
    std::shared_ptr<realtime::RealtimeState> record = std::make_shared<realtime::RealtimeState>();
    Target target = std::make_shared<realtime::SessionAudioRoute>(app, record);
    std::shared_ptr<AudioCheckRoute> check;  // set by a test that captures for an audio check
    std::shared_ptr<realtime::WriterChannel> channel = std::make_shared<realtime::WriterChannel>();
    Clock::time_point started;

    // Guards emitted and targets, because the observer can add to them from the capture's thread
    // while the test body reads.
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> emitted;
    std::vector<std::string> targets;

    MicFixture() {
        events.set_observer([this](const std::string& name, const auto&, const std::optional<std::string>& target) {
            std::lock_guard lock(mutex);
            emitted.emplace_back(name, Clock::now());
            targets.push_back(target.value_or("every window"));
        });
        // The session must be active and have its writer before the capture starts, since an
        // inactive session is the signal to stop.
        record->session.with([this](RealtimeSession& s) {
            s.active = true;
            s.writer = realtime::WriterSender(channel);
        });
    }
    ~MicFixture() override {
        // The order matters: ask for the stop, wait for the capture to end, shut the runtime down,
        // and take the observer away last. The observer writes to members of this fixture, so no
        // event may arrive once they are destroyed.
        stop();
        wait_until([&] { return ended(); });
        runtime.shutdown();
        events.set_observer({});
    }
    void start() {
        // Taken before the call, so a delay measured from here cannot come out shorter than the
        // capture's own.
        started = Clock::now();
        ASSERT_EQ(start_mic_capture(app, target), std::nullopt);
    }
    void stop() {
        // Clears both records when there is a check, so a stop works whichever route the test
        // chose.
        if (check) check->record.with([](AudioCheckRecord& r) { r.active = false; });
        record->session.with([](RealtimeSession& s) { s.active = false; });
    }
    bool ended() {
        if (check) return check->record.with([](AudioCheckRecord& r) { return r.capture_ended; });
        return record->session.with([](RealtimeSession& s) { return s.capture_ended; });
    }
    static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            // The condition is tested before the time limit, so it gets at least one look even
            // when the limit has already passed.
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& [n, at] : emitted) out.push_back(n);
        return out;
    }
    std::vector<support::websocket::Message> queued() {
        // Takes the messages out of the channel. A second call returns only what came in between,
        // so a test that needs the contents has to keep them.
        std::vector<support::websocket::Message> out;
        while (auto m = channel->try_pop()) out.push_back(std::move(*m));
        return out;
    }
};

TEST_F(MicFixture, QuittingDuringALiveSessionEndsTheCaptureBeforeTheRuntimeIsGone) {
    start();
    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.5f)));
    // The message is thrown away here; its arrival just proves that the capture is running when
    // the quit comes.
    ASSERT_TRUE(wait_until([&] { return !queued().empty(); }));
    // Still live: the quit alone must end the thread, and shutdown returns
    // only once it has, so nothing of the app is used after it.
    runtime.shutdown();
    EXPECT_TRUE(ended());
    const auto seen = names();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "realtime:mic-capture-failed"), 0) << "a quit is no failure";
}

TEST_F(MicFixture, BlocksBecomeAppendsWithLevelsExceptWhilePaused) {
    start();
    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.5f)));
    std::vector<support::websocket::Message> messages;
    // Collects across polls, because each look empties the channel. One block of input must then
    // give exactly one message.
    ASSERT_TRUE(wait_until([&] {
        for (auto& m : queued()) messages.push_back(std::move(m));
        return !messages.empty();
    }));
    ASSERT_EQ(messages.size(), 1u);
    const auto j = nlohmann::json::parse(messages[0].data);
    EXPECT_EQ(j["type"], "input_audio_buffer.append");
    std::string expected;
    // 0.5 * 32767 = 16383.5 rounds up to 16384, which is 0x4000 and so the bytes 00 40. The
    // explicit length 2 is needed because the first byte is a zero, which would otherwise end the
    // string.
    for (int i = 0; i < 4097; ++i) expected += std::string("\x00\x40", 2);  // 16384, little-endian
    EXPECT_EQ(j["audio"], support::base64_encode(expected));
    EXPECT_EQ(names(), std::vector<std::string>{"realtime:mic-level"});
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(targets, std::vector<std::string>{"listen"}) << "the level goes to the window that shows it";
    }

    record->session.with([](RealtimeSession& s) { s.paused = true; });
    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.5f)));
    // Having been played does not mean having been processed, so the short sleep gives a wrongly
    // sent message time to show up.
    ASSERT_TRUE(platform.audio_input().wait_until_played(2s));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(queued().empty()) << "nothing is sent while paused";
    EXPECT_EQ(names().size(), 1u) << "and no level";

    stop();
    EXPECT_TRUE(wait_until([&] { return ended(); }, 1s)) << "a stop ends the thread within a wait";
    EXPECT_EQ(names().size(), 1u) << "quietly";
}

TEST_F(MicFixture, SilenceAtTheStartWarnsOnceAfterFiveSeconds) {
    start();
    // Runs past the 6.5 s upper bound checked below, so a repeated warning within that time would
    // show as a second event.
    std::this_thread::sleep_for(7000ms);
    // Held to the end of the test body and released before the fixture's destructor waits for the
    // capture, whose events need the same mutex.
    std::lock_guard lock(mutex);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, "realtime:mic-no-signal");
    const auto at = emitted[0].second - started;
    EXPECT_GT(at, 5000ms);
    // At the first wait that times out past five seconds (normally before 5.5 s;
    // a busy machine may start the thread late).
    EXPECT_LT(at, 6500ms);
}

TEST_F(MicFixture, AStreamErrorEndsTheSessionsConnection) {
    start();
    platform.audio_input().play(AudioStep::error("device unplugged"));
    // The checks below run as soon as capture_ended is seen, so the event, the close message and
    // capture_failed must all be in place before that flag is set.
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(names(), std::vector<std::string>{"realtime:mic-capture-failed"});
    auto messages = queued();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, support::websocket::Kind::close);
    EXPECT_TRUE(record->session.with([](RealtimeSession& s) { return s.capture_failed; }));
}

TEST_F(MicFixture, AnAudioCheckMeasuresAndSendsNothing) {
    check = std::make_shared<AudioCheckRoute>();
    // Both must be set before the start: target decides where the samples go, and check makes
    // ended() watch the right record.
    target = check;
    start();
    platform.audio_input().play(AudioStep::buffer(std::vector<float>(k_block_in, 0.005f)));
    ASSERT_TRUE(wait_until([&] { return check->record.with([](AudioCheckRecord& r) { return r.probe.received; }); }));
    check->record.with([](AudioCheckRecord& r) {
        EXPECT_TRUE(r.probe.detected) << "0.005 of full scale is detected";
        // 0.005 * 32767 = 163.835 rounds to 164. The tolerance is far smaller than the gap between
        // 164 / 32767 and 0.005, so the level has to come from the rounded 16-bit samples.
        EXPECT_NEAR(r.level, 164.0 / 32767.0, 1e-12);
    });
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(names().empty());
}

TEST_F(MicFixture, TheStartRefusesWhatItCannotCapture) {
    auto& input = platform.audio_input();
    platform::AudioInputConfig i16{"headless microphone", 48000, 1, platform::SampleFormat::i16};
    input.set_default_source(i16);
    EXPECT_EQ(start_mic_capture(app, target), "Format d'échantillon micro non supporté: I16");
    // Access is judged by there being a device, not by its format: the i16 source refused above
    // still counts.
    EXPECT_TRUE(request_microphone_access(app));
    input.set_default_source(std::nullopt);
    EXPECT_EQ(start_mic_capture(app, target), "Aucun périphérique d'entrée audio disponible");
    EXPECT_FALSE(request_microphone_access(app));
    // The default source is still absent here, yet the answer is the configuration error, so that
    // failure is reported first.
    input.fail_next_config("server gone");
    EXPECT_EQ(start_mic_capture(app, target), "Impossible de lire la config micro par défaut: server gone");
    EXPECT_EQ(input.streams_opened(), 0u);
    // Set by hand, because without a capture thread the destructor would otherwise wait its full
    // five seconds.
    record->session.with([](RealtimeSession& s) { s.capture_ended = true; });  // nothing ran
}

}  // namespace
}  // namespace vorn::capture
