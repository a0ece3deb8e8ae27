// The microphone end to end for run_mic_session_test.sh, which owns the sound
// server and plays a 440 Hz tone into the default source: the PulseAudio
// input feeds the capture thread, whose blocks travel over a realtime
// connection to the local provider stand-in. Prints what the stand-in
// received, one observation per line:
//   appends: N          "input_audio_buffer.append" messages
//   samples: S          16-bit samples in them
//   crossings: C        zero crossings per second of audio (880 for 440 Hz)
// Exit status 0 when it ran; 1 with "error: <text>" otherwise.
#include "core/app.hpp"
#include "capture/mic_capture.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "realtime/connection/session_audio.hpp"
#include "realtime/connection/transport.hpp"
#include "services/realtime_stand_in.hpp"
#include "services/test_services.hpp"
#include "shell/event_bus.hpp"
#include "support/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace ws = vorn::support::websocket;

// The headless desktop, with the real microphone.
class MicPlatform final : public vorn::platform::Platform {
public:
    // Only audio_input() answers from a real device; the other members hand straight on to m_fake,
    // so the samples are the one thing here that depends on the sound server.
    vorn::platform::MainThread& main_thread() override { return m_fake.main_thread(); }
    vorn::platform::WindowSystem& windows() override { return m_fake.windows(); }
    vorn::platform::Opener& opener() override { return m_fake.opener(); }
    vorn::platform::SingleInstance& single_instance() override { return m_fake.single_instance(); }
    vorn::platform::SecretStore& secrets() override { return m_fake.secrets(); }
    vorn::platform::AudioInput& audio_input() override { return m_microphone; }
    vorn::platform::CursorControl& cursor() override { return m_fake.cursor(); }
    vorn::platform::ScreenSource& screens() override { return m_fake.screens(); }
    void install_web_host(vorn::platform::WebHost host) override { m_fake.install_web_host(std::move(host)); }
    int run(std::function<void()> on_ready) override { return m_fake.run(std::move(on_ready)); }
    void quit() override { m_fake.quit(); }

private:
    vorn::platform::headless::HeadlessPlatform m_fake;
    vorn::platform::linux_desktop::PulseAudioInput m_microphone;
};

// Collects six bits a character and emits a byte once eight or more are waiting. "TWFu" gives 19,
// 22, 5, 46: after "TW" twelve bits are held, the upper eight are 77 ('M') and four stay for the
// next byte, ending in "Man". Characters outside the alphabet, the "=" padding among them, are
// skipped, and bits left over at the end are dropped.
std::string base64_decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) continue;
        bits = bits << 6 | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bytes already emitted stay in the upper part of bits, so the mask is needed to cut
            // them off.
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

int fail(const std::string& why) {
    std::printf("error: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main() {
    vorn::test_services::TestServices services;
    const std::string dev = "ws://" + services.base_url().substr(7);
    ::setenv("VORN_REALTIME_URL_DEV", dev.c_str(), 1);
    MicPlatform platform;
    vorn::shell::EventBus events{platform};
    vorn::support::Runtime runtime{2, 2};
    // The app is built from the three objects above it and is therefore declared after them:
    // destruction runs in reverse, so it goes first.
    vorn::App app{platform, events, runtime, vorn::AppPaths{}};

    auto state = std::make_shared<vorn::realtime::RealtimeState>();
    auto channel = std::make_shared<vorn::realtime::WriterChannel>();
    vorn::realtime::WriterSender sender(channel);
    // The session is made active and given its writer before the connection and the capture are
    // started below.
    state->session.with([&](vorn::realtime::RealtimeSession& s) {
        s.active = true;
        s.writer = sender;
    });
    std::shared_ptr<ws::Connection> socket;
    try {
        ws::Headers headers = {{"Authorization", std::string("Bearer ") + vorn::test_services::RealtimeStandIn::k_default_secret}};
        // The coroutine runs on the runtime while get() blocks this thread. An exception thrown
        // while connecting comes out of get() and ends in the catch below.
        socket = boost::asio::co_spawn(runtime.io(),
                                       ws::Connection::connect(runtime.executor(), dev + "/v1/realtime?model=m", headers),
                                       boost::asio::use_future)
                     .get();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    auto ignore = [](vorn::App&, vorn::realtime::RealtimeState&, const vorn::realtime::WriterSender&,
                     const std::string&, const std::string&, const vorn::realtime::SchedulerRun&) {};
    vorn::realtime::start_realtime_connection(app, state, socket, channel, sender, "", ignore, {});

    // A value returned here is the error text; an empty result means that the capture has started.
    if (auto error = vorn::capture::start_mic_capture(app, std::make_shared<vorn::realtime::SessionAudioRoute>(app, state)))
        return fail(*error);
    std::this_thread::sleep_for(3000ms);
    // The stop's way: the capture ends, the connection closes.
    auto writer = state->session.with([](vorn::realtime::RealtimeSession& s) {
        // The flag is cleared and the writer taken out in one access to the session, which is left
        // without a sender; the local copy is kept for the close message.
        s.active = false;
        return std::exchange(s.writer, std::nullopt);
    });
    if (writer) writer->send(ws::Message{ws::Kind::close, {}});
    // Waits at most 200 x 10 ms, about 2 s, for the capture to report its end. If it does not, the
    // check goes on and counts what has arrived.
    for (int i = 0; i < 200 && !state->session.with([](auto& s) { return s.capture_ended; }); ++i)
        std::this_thread::sleep_for(10ms);

    // The audio of all messages is joined before it is measured, so a zero crossing between two
    // messages counts as well.
    std::string pcm;
    std::size_t appends = 0;
    for (const auto& frame : services.realtime().frames()) {
        if (frame.kind != "text") continue;
        // With exceptions turned off, text that is not JSON gives a discarded value, which is no
        // object and is skipped on the next line.
        const auto j = nlohmann::json::parse(frame.data, nullptr, false);
        if (!j.is_object() || j.value("type", "") != "input_audio_buffer.append") continue;
        ++appends;
        pcm += base64_decode(j.value("audio", ""));
    }
    const std::size_t samples = pcm.size() / 2;
    // The first 0.1 s is left out: the stream may open on a short gap.
    std::size_t crossings = 0, measured = 0;
    // Holds the last sample that was not zero, so 5, 0, -3 counts as one crossing.
    int last = 0;
    // 2400 samples are 0.1 s at 24000 a second. With fewer samples than that the loop does not
    // run, measured stays 0 and the rate is printed as 0.
    for (std::size_t i = 2400; i < samples; ++i) {
        // The low byte comes first. Without the unsigned casts a low byte of 0x80 or more would be
        // sign-extended and overwrite the high byte. The bytes 0x34 0xFF give 0xFF34, which is
        // -204.
        const auto s = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                                 static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
        ++measured;
        if ((s > 0 && last < 0) || (s < 0 && last > 0)) ++crossings;
        if (s != 0) last = s;
    }
    // A sine crosses zero twice a period: 69600 measured samples (2.9 s) of 440 Hz hold 2552
    // crossings, and 2552 * 24000 / 69600 = 880. Multiplying first keeps the integer division from
    // losing the result.
    std::printf("appends: %zu\nsamples: %zu\ncrossings: %zu\n", appends, samples,
                measured == 0 ? 0 : crossings * 24000 / measured);
    runtime.shutdown();
    return 0;
}
