/*
 * Tests the capture of system audio through a helper process, from raw 16-bit samples to the
 * events and messages that come out. The level functions are checked alone; the other tests put a
 * shell script in the helper's place and start it with start_system_audio_process. Results arrive
 * from other threads, so they are gathered in a locked event list, a writer channel and a log
 * sink, and tests poll until the record says the capture ended. The target decides where audio
 * goes: a realtime session sends it on, an audio check only measures it.
 */
#include "capture/system_audio.hpp"

#include "capture/audio_check_state.hpp"
#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "realtime/connection/session_audio.hpp"
#include "shell/event_bus.hpp"
#include "support/base64.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace vorn::capture {
namespace {

using namespace std::chrono_literals;
using realtime::RealtimeSession;
namespace fs = std::filesystem;

TEST(SystemAudioLevel, WholeSamplesOnlyAcrossReads) {
    // Samples are little-endian, so bytes 00 40 are 0x4000, 16384, and 00 C0 are 0xC000, -16384.
    // The divisor is 32767, hence a level just above 0.5, and -32768 would pass 1 without the cap.
    const double half = 16384.0 / 32767.0;
    EXPECT_DOUBLE_EQ(pcm16_level(std::string("\x00\x40\x00\xC0", 4)), half) << "+16384 and -16384";
    EXPECT_DOUBLE_EQ(pcm16_level(std::string("\x00\x80", 2)), 1.0) << "-32768 is capped at 1";
    EXPECT_EQ(pcm16_level(""), 0.0);

    SampleJoiner joiner;
    // Five bytes: two samples now, the fifth byte waits.
    auto first = joiner.level_of(std::string("\x00\x40\x00\x40\x00", 5));
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(*first, half);
    // The waiting low byte 0x00 and this 0x40 make 16384; then one more sample.
    auto second = joiner.level_of(std::string("\x40\x00\x40", 3));
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(*second, half);
    EXPECT_FALSE(joiner.level_of(std::string("\x01", 1))) << "half a sample has no level";
    // The waiting 0x01 and this 0x40 make 0x4001, 16385. The odd low byte shows that the carried
    // byte itself is used, not a zero in its place.
    auto third = joiner.level_of(std::string("\x40", 1));
    ASSERT_TRUE(third);
    EXPECT_DOUBLE_EQ(*third, 16385.0 / 32767.0);
}

// Starts each test with an active realtime session as the target. A test that wants an audio check
// must set both check and target before it starts the capture, since ended() and the destructor go
// by check.
struct SystemAudioFixture : ::testing::Test {
    fs::path dir;
    platform::headless::HeadlessPlatform platform;
    shell::EventBus events{platform};
    support::Runtime runtime{2, 2};
    std::unique_ptr<App> app;
    std::shared_ptr<realtime::RealtimeState> record = std::make_shared<realtime::RealtimeState>();
    Target target;
    std::shared_ptr<AudioCheckRoute> check;  // set by a test that captures for an audio check
    std::shared_ptr<realtime::WriterChannel> channel = std::make_shared<realtime::WriterChannel>();
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);

    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted;

    SystemAudioFixture() {
        char pattern[] = "/tmp/vorn-audio-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directories(dir / "native-bin");
        app = std::make_unique<App>(platform, events, runtime, AppPaths{dir, dir});
        target = std::make_shared<realtime::SessionAudioRoute>(*app, record);
        events.set_observer([this](const std::string& name, const nlohmann::ordered_json& payload, const auto&) {
            std::lock_guard lock(mutex);
            emitted.emplace_back(name, payload);
        });
        log_lines->set_pattern("%v");
        support::logger("vorn::realtime")->sinks().push_back(log_lines);
        record->session.with([this](RealtimeSession& s) {
            s.active = true;
            s.writer = realtime::WriterSender(channel);
        });
    }
    ~SystemAudioFixture() override {
        auto helper_of_check = [this] {
            return check ? check->record.with([](AudioCheckRecord& r) { return r.system_audio_process; }) : nullptr;
        };
        for (auto process : {record->session.with([](RealtimeSession& s) { return s.system_audio_process; }),
                             helper_of_check()}) {
            if (!process) continue;
            // The kill must come before the wait: a test that failed early may leave a script that
            // sleeps for a minute.
            process->kill();
            process->wait();
        }
        // The runtime stops before the sink and the observer go, as its threads may still log or
        // emit into this fixture, and the sink list has no lock of its own.
        runtime.shutdown();
        auto& sinks = support::logger("vorn::realtime")->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), log_lines), sinks.end());
        events.set_observer({});
        fs::remove_all(dir);
    }

    // The helper as a script: records its arguments, then runs `body`.
    void helper(const std::string& body) {
        const fs::path path = dir / "native-bin" / "audiotee";
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" > '" << (dir / "argv").string() << "'\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    std::vector<std::string> events_named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& [n, p] : emitted)
            if (n == name) out.push_back(p.dump());
        return out;
    }
    bool ended() {
        if (check) return check->record.with([](AudioCheckRecord& r) { return r.capture_ended; });
        return record->session.with([](RealtimeSession& s) { return s.capture_ended; });
    }
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::vector<std::string> logged() {
        auto lines = log_lines->last_formatted();
        for (auto& l : lines)
            if (!l.empty() && l.back() == '\n') l.pop_back();
        return lines;
    }
    // Takes the messages out of the channel, so a second call returns only what arrived since.
    std::vector<support::websocket::Message> queued() {
        std::vector<support::websocket::Message> out;
        while (auto m = channel->try_pop()) out.push_back(std::move(*m));
        return out;
    }
};

TEST_F(SystemAudioFixture, ForwardsEveryByteWithLevelsAndLogsTheErrorStream) {
    // Octal 100 is 0x40, so the script writes 00 40 00 40 00 and then 40. The pause makes the
    // reader see five bytes and one byte as separate reads. The error stream has a plain line, one
    // with a carriage return and one without a line feed.
    helper(R"(printf '\000\100\000\100\000'; sleep 0.2; printf '\100'; printf 'one\ntwo\r\nthree' >&2; exit 0)");
    ASSERT_EQ(start_system_audio_process(*app, target), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));

    std::ifstream argv(dir / "argv");
    std::string args;
    std::getline(argv, args);
    EXPECT_EQ(args, "--sample-rate 24000");

    const auto messages = queued();
    ASSERT_EQ(messages.size(), 3u) << "two appends, then the close of a died capture";
    std::string bytes;
    for (int i = 0; i < 2; ++i) {
        const auto j = nlohmann::json::parse(messages[i].data);
        EXPECT_EQ(j["type"], "input_audio_buffer.append");
        // The bar marks where each append ends, so the comparison covers how the bytes were split
        // as well as their content.
        bytes += j["audio"].get<std::string>() + "|";
    }
    EXPECT_EQ(bytes, support::base64_encode(std::string("\x00\x40\x00\x40\x00", 5)) + "|" +
                         support::base64_encode(std::string("\x40", 1)) + "|")
        << "all bytes, the odd one included";
    EXPECT_EQ(messages[2].kind, support::websocket::Kind::close);

    const auto levels = events_named("realtime:mic-level");
    ASSERT_EQ(levels.size(), 2u) << "a level for each read that completes a sample";
    EXPECT_NEAR(std::stod(levels[0]), 16384.0 / 32767.0, 1e-12);
    EXPECT_NEAR(std::stod(levels[1]), 16384.0 / 32767.0, 1e-12) << "the carried byte made a whole sample";

    EXPECT_EQ(events_named("realtime:system-audio-capture-died").size(), 1u) << "exit 0 is a died capture";
    EXPECT_TRUE(record->session.with([](RealtimeSession& s) { return s.capture_failed; }));
    // The log is polled because error lines may arrive after the capture has ended. Since three is
    // the last line written, the other two are in the log once it appears.
    EXPECT_TRUE(wait_until([&] {
        const auto lines = logged();
        return std::count(lines.begin(), lines.end(), "[audiotee] three") == 1;
    }));
    const auto lines = logged();
    for (const char* expected : {"[audiotee] one", "[audiotee] two"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
}

TEST_F(SystemAudioFixture, LateFirstAudioWarnsOnceAndStopsWithoutAZombie) {
    // exec puts the long sleep in the shell's place, so the later kill hits the sleep itself and
    // leaves no child holding the pipe open.
    helper("sleep 6; printf '\\000\\000'; exec sleep 60");
    ASSERT_EQ(start_system_audio_process(*app, target), std::nullopt);
    // The first queued message means the late sample has arrived, about 6 seconds in, so the
    // warning for the silence before it must be there by now.
    ASSERT_TRUE(wait_until([&] { return !queued().empty(); }, 15s));
    EXPECT_EQ(events_named("realtime:system-audio-no-signal").size(), 1u);

    // The stop's part: take the helper out, kill it, reap it.
    auto process = record->session.with([](RealtimeSession& s) {
        // The session goes inactive before the kill, so the helper's end is not reported as a died
        // capture.
        s.active = false;
        return std::exchange(s.system_audio_process, nullptr);
    });
    ASSERT_TRUE(process);
    const pid_t pid = process->pid();
    process->kill();
    process->wait();
    EXPECT_TRUE(wait_until([&] { return ended(); }));
    // Signal 0 sends nothing and only tests whether the pid exists. It still succeeds for a
    // zombie, so failure shows that wait collected the child.
    EXPECT_NE(::kill(pid, 0), 0) << "reaped, not a zombie";
    EXPECT_TRUE(events_named("realtime:system-audio-capture-died").empty()) << "a stopped session hears nothing";
}

TEST_F(SystemAudioFixture, AnAudioCheckMeasuresInsteadOfSending) {
    check = std::make_shared<AudioCheckRoute>();
    target = check;
    helper(R"(printf '\000\100'; sleep 0.2; exit 0)");
    ASSERT_EQ(start_system_audio_process(*app, target), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    const auto probe = check->record.with([](AudioCheckRecord& r) { return std::make_pair(r.probe, r.active); });
    EXPECT_TRUE(probe.first.received && probe.first.detected && probe.first.failed);
    EXPECT_FALSE(probe.first.active || probe.second) << "the check took the failure";
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(emitted.empty());
}

TEST_F(SystemAudioFixture, AMissingHelperStartsNothing) {
    // No script was written here, so native-bin is an empty directory.
    const auto error = start_system_audio_process(*app, target);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Impossible de localiser audiotee: ")) << *error;
    EXPECT_FALSE(record->session.with([](RealtimeSession& s) { return s.system_audio_process != nullptr; }));
}

}  // namespace
}  // namespace vorn::capture
