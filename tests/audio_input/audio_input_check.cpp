// Drives the PulseAudio microphone input for run_audio_input_test.sh, which
// owns the sound server. One line per observation on standard output:
//
//   audio_input_check has-source        "source: yes" or "source: no"
//   audio_input_check record SECONDS    "config: <source> <rate> <channels> <format>", then,
//                                       for SECONDS from the first buffer on: "samples: N",
//                                       "peak: P", "crossings: C" (zero crossings per second
//                                       of the first channel), and the same through the
//                                       24 kHz resampler: "resampled: N C"
//   audio_input_check until-error SECS  "started", then "stream error: <text>" when the
//                                       error callback runs
//
// Exit status 0 on success; 1 with "error: <text>" when the input fails;
// 3 when there is no default source; 4 when no stream error came in time;
// 5 when no audio came within 5 s.
#include "capture/resampler.hpp"
#include "platform/linux/pulse_audio_input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

using vorn::platform::AudioInputConfig;
using vorn::platform::AudioInputError;
using vorn::platform::linux_desktop::PulseAudioInput;

// Sign changes, zeros skipped, after the first `skip` samples.
struct Crossings {
    std::size_t skip = 0;
    std::size_t seen = 0;
    std::size_t measured = 0;
    std::size_t count = 0;
    double last = 0.0;

    void add(double v) {
        if (seen++ < skip) return;
        ++measured;
        if ((v > 0 && last < 0) || (v < 0 && last > 0)) ++count;
        if (v != 0) last = v;
    }
    double per_second(double rate) const { return measured ? count * rate / static_cast<double>(measured) : 0.0; }
};

AudioInputConfig default_config_or_exit(PulseAudioInput& input) {
    auto config = input.default_config();
    if (!config) {
        std::puts("error: no default source");
        std::exit(3);
    }
    std::printf("config: %s %u %u %s\n", config->source.c_str(), config->sample_rate,
                static_cast<unsigned>(config->channels), std::string(sample_format_name(config->format)).c_str());
    std::fflush(stdout);
    return *config;
}

int record(PulseAudioInput& input, double seconds) {
    const AudioInputConfig config = default_config_or_exit(input);
    const std::size_t channels = config.channels;
    // The first 0.1 s is left out: the stream may open on a short gap.
    Crossings raw{config.sample_rate / 10};
    Crossings resampled{2400};
    std::size_t samples = 0, resampled_samples = 0;
    double peak = 0.0;
    std::mutex mutex;
    std::condition_variable changed;
    std::string failure;
    bool flowing = false;

    vorn::capture::MicResampler resampler(config.sample_rate, config.channels, [&](std::span<const std::int16_t> block) {
        resampled_samples += block.size();
        for (auto s : block) resampled.add(s);
    });
    auto on_data = [&](std::span<const float> data) {
        samples += data.size();
        for (std::size_t i = 0; i < data.size(); ++i) {
            peak = std::max(peak, static_cast<double>(std::fabs(data[i])));
            if (i % channels == 0) raw.add(data[i]);
        }
        resampler.mic_input_callback(data);
        if (!data.empty()) {
            std::lock_guard lock(mutex);
            flowing = true;
            changed.notify_all();
        }
    };
    auto on_error = [&](const std::string& message) {
        std::lock_guard lock(mutex);
        failure = message;
    };
    {
        auto stream = input.open(config, on_data, on_error);
        stream->start();
        // A new recording of a null sink's monitor can wait for what the sink rendered ahead.
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(5), [&] { return flowing || !failure.empty(); })) {
            std::puts("error: no audio within 5 s");
            return 5;
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }  // the stream's thread has ended here
    if (!failure.empty()) {
        std::printf("error: %s\n", failure.c_str());
        return 1;
    }
    std::printf("samples: %zu\npeak: %.4f\ncrossings: %.0f\nresampled: %zu %.0f\n", samples, peak,
                raw.per_second(config.sample_rate), resampled_samples, resampled.per_second(24000));
    return 0;
}

int until_error(PulseAudioInput& input, double seconds) {
    const AudioInputConfig config = default_config_or_exit(input);
    std::mutex mutex;
    std::condition_variable changed;
    std::string failure;
    auto stream = input.open(config, [](std::span<const float>) {}, [&](const std::string& message) {
        {
            std::lock_guard lock(mutex);
            failure = message.empty() ? "(no text)" : message;
        }
        changed.notify_all();
    });
    stream->start();
    std::puts("started");
    std::fflush(stdout);
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !failure.empty(); })) {
        std::puts("no stream error");
        return 4;
    }
    std::printf("stream error: %s\n", failure.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    PulseAudioInput input;
    try {
        if (mode == "has-source") {
            std::puts(input.has_default_source() ? "source: yes" : "source: no");
            return 0;
        }
        if (mode == "record") return record(input, seconds);
        if (mode == "until-error") return until_error(input, seconds);
    } catch (const AudioInputError& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: audio_input_check has-source | record SECONDS | until-error SECONDS\n");
    return 2;
}
