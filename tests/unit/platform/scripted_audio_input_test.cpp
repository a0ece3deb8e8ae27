/*
 * Drives an audio input whose buffers, silences, gaps and errors come from a queued script. A
 * started stream plays that queue on its own thread and reports through callbacks, which Recorder
 * notes under its mutex. The tests wait on the state of the queue before they judge what was
 * recorded. Armed failures are separate from the script, and one call uses each of them up.
 */
#include "platform/headless/scripted_audio_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::platform::headless {
namespace {

using namespace std::chrono_literals;

// What a stream's callbacks saw, in order: "data:<count>" or "error:<text>".
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    std::chrono::steady_clock::time_point last_at;

    AudioDataCallback data() {
        // The "+" marks a buffer whose first sample is not zero: {0.5, 0.5} gives "data:2+", while
        // 480 samples of silence give "data:480". The callback keeps a pointer to this recorder,
        // so the recorder must outlive the stream, and the tests declare it first.
        return [this](std::span<const float> s) { note("data:" + std::to_string(s.size()) + (s.empty() || s[0] == 0.0f ? "" : "+")); };
    }
    AudioErrorCallback error() {
        return [this](const std::string& m) { note("error:" + m); };
    }
    void note(std::string what) {
        // Callbacks arrive on the stream's thread while the test's thread may be reading the same
        // members.
        std::lock_guard lock(mutex);
        seen.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
        last_at = std::chrono::steady_clock::now();
    }
};

TEST(ScriptedAudioInput, DefaultSourceAndArmedFailures) {
    ScriptedAudioInput input;
    ASSERT_TRUE(input.has_default_source());
    EXPECT_EQ(input.default_config()->format, SampleFormat::f32);

    input.set_default_source(AudioInputConfig{"usb", 44100, 2, SampleFormat::i16});
    EXPECT_EQ(sample_format_name(input.default_config()->format), "I16");

    input.fail_next_config("no server");
    EXPECT_FALSE(input.has_default_source());  // the failure is used up here
    EXPECT_TRUE(input.has_default_source());

    // Armed again because has_default_source() already used up the first failure.
    input.fail_next_config("no server");
    EXPECT_THROW(input.default_config(), AudioInputError);

    input.set_default_source(std::nullopt);
    EXPECT_FALSE(input.has_default_source());
    EXPECT_FALSE(input.default_config().has_value());

    input.fail_next_open("busy");
    // The refused open throws and is not counted as an opened stream. The configuration is passed
    // explicitly, so having no default source does not matter here.
    EXPECT_THROW(input.open({"usb", 44100, 2}, {}, {}), AudioInputError);
    EXPECT_EQ(input.streams_opened(), 0u);

    input.fail_next_start("device gone");
    auto stream = input.open({"usb", 44100, 2}, {}, {});
    EXPECT_EQ(input.last_opened()->sample_rate, 44100u);
    EXPECT_THROW(stream->start(), AudioInputError);
    EXPECT_FALSE(input.running());
    // The failed start leaves the stream usable, and since the failure was armed for one call, the
    // same stream now starts.
    stream->start();
    EXPECT_TRUE(input.running());
    EXPECT_EQ(input.streams_alive(), 1u);
    // Destroying a stream that is still running also ends its run, without a stop() before it.
    stream.reset();
    EXPECT_EQ(input.streams_alive(), 0u);
    EXPECT_FALSE(input.running());
}

TEST(ScriptedAudioInput, PlaysItsScriptInOrderOnItsOwnThreadOnceStarted) {
    ScriptedAudioInput input;
    Recorder rec;
    input.play({AudioStep::buffer({0.5f, 0.5f}), AudioStep::silence(480), AudioStep::error("unplugged")});
    auto stream = input.open(*input.default_config(), rec.data(), rec.error());
    EXPECT_FALSE(input.wait_until_played(50ms));  // nothing plays before start
    EXPECT_TRUE(rec.seen.empty());

    stream->start();
    ASSERT_TRUE(input.wait_until_played(5s));
    // Taken before the gap is queued, so the time up to the last callback includes the whole 100
    // ms.
    const auto gap_start = std::chrono::steady_clock::now();
    input.play({AudioStep::gap(100ms), AudioStep::buffer({0.25f})});
    ASSERT_TRUE(input.wait_until_played(5s));

    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"data:2+", "data:480", "error:unplugged", "data:1+"}));
    for (auto id : rec.threads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_GE(rec.last_at - gap_start, 100ms);
}

TEST(ScriptedAudioInput, StopEndsAGapAndDeliversNothingMore) {
    ScriptedAudioInput input;
    Recorder rec;
    auto stream = input.open(*input.default_config(), rec.data(), rec.error());
    stream->start();
    input.play({AudioStep::gap(10s), AudioStep::buffer({1.0f})});
    // Two steps were queued, so at most one left means the gap has been taken and is being waited
    // out. Stopping earlier might not interrupt a gap at all.
    ASSERT_TRUE(input.wait_until_queued_at_most(1, 30s)) << "the gap never began";
    const auto before = std::chrono::steady_clock::now();
    stream->stop();
    // The limit lies well under the 10 s gap, so it holds only if stop() cuts the wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(input.running());
    // stop() has joined the stream's thread: nothing can arrive after it.
    {
        // The lock ends with this block. Held any longer, it would make the restarted stream wait
        // in note(), and the script could not finish.
        std::lock_guard lock(rec.mutex);
        EXPECT_TRUE(rec.seen.empty());
    }

    // The step left over plays on the next start.
    stream->start();
    ASSERT_TRUE(input.wait_until_played(5s));
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"data:1+"}));
}

}  // namespace
}  // namespace vorn::platform::headless
