// The microphone's road to 24 kHz, per second of captured audio: our block
// resampler beside libsoxr at its quick and high-quality settings doing the
// same job (interleaved float in, channels folded to mono, 16-bit mono out),
// fed in 10 ms buffers as the sound server delivers them. Then the per-block
// work of the capture thread: the level and the Base64 text of one block.
// After the table, the time of each soxr setting over ours.
#include "capture/resampler.hpp"
#include "capture/system_audio.hpp"
#include "support/base64.hpp"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t k_out_rate = 24000;

struct Input {
    std::uint32_t rate;
    std::uint16_t channels;
};
constexpr Input k_inputs[] = {{48000, 2}, {44100, 1}};

// One second of a 440 Hz tone with a little of 3 kHz on top, every channel alike but scaled.
std::vector<float> one_second(const Input& in) {
    std::vector<float> samples(std::size_t{in.rate} * in.channels);
    for (std::size_t f = 0; f < in.rate; ++f) {
        const double t = static_cast<double>(f) / in.rate;
        const double v = 0.5 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 3000 * t);
        for (std::size_t c = 0; c < in.channels; ++c) samples[f * in.channels + c] = static_cast<float>(v * (1.0 - 0.1 * c));
    }
    return samples;
}

std::size_t buffer_samples(const Input& in) { return std::size_t{in.rate} / 100 * in.channels; }

void set_labels(benchmark::State& state, const Input& in) {
    state.SetLabel(std::to_string(in.rate) + " Hz x" + std::to_string(in.channels));
    state.SetItemsProcessed(state.iterations() * in.rate);  // input frames
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MicResampler(benchmark::State& state) {
    const Input in = k_inputs[state.range(0)];
    const std::vector<float> audio = one_second(in);
    std::int64_t checksum = 0;
    vorn::capture::MicResampler resampler(in.rate, in.channels, [&](std::span<const std::int16_t> block) {
        checksum += block[block.size() / 2];
    });
    const std::size_t step = buffer_samples(in);
    for (auto _ : state) {
        for (std::size_t at = 0; at < audio.size(); at += step) {
            resampler.mic_input_callback(std::span<const float>(audio).subspan(at, step));
        }
        benchmark::DoNotOptimize(checksum);
    }
    set_labels(state, in);
}

void BM_Soxr(benchmark::State& state) {
    const Input in = k_inputs[state.range(0)];
    const unsigned long recipe = state.range(1) == 0 ? SOXR_QQ : SOXR_HQ;
    const std::vector<float> audio = one_second(in);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(in.rate, k_out_rate, 1, &error, &io, &quality, nullptr);
    if (error) throw std::runtime_error(std::string("soxr_create: ") + error);

    const std::size_t step = buffer_samples(in);
    const std::size_t frames = step / in.channels;
    std::vector<float> mono(frames);
    std::vector<std::int16_t> out(frames);  // 24 kHz out of 44.1 or 48 kHz in never needs more
    for (auto _ : state) {
        for (std::size_t at = 0; at < audio.size(); at += step) {
            // The same fold as ours, so both do the whole job.
            for (std::size_t f = 0; f < frames; ++f) {
                float sum = 0.0f;
                for (std::size_t c = 0; c < in.channels; ++c) sum += audio[at + f * in.channels + c];
                mono[f] = sum / static_cast<float>(in.channels);
            }
            std::size_t done = 0;
            soxr_process(soxr, mono.data(), frames, nullptr, out.data(), out.size(), &done);
            benchmark::DoNotOptimize(out.data());
        }
    }
    soxr_delete(soxr);
    set_labels(state, in);
    state.SetLabel(std::to_string(in.rate) + " Hz x" + std::to_string(in.channels) +
                   (state.range(1) == 0 ? ", quick" : ", high quality"));
}

// One block as the capture thread holds it: 4,097 samples, 8,194 bytes.
std::string block_bytes() {
    std::string bytes(4097 * 2, '\0');
    for (std::size_t i = 0; i < 4097; ++i) {
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(i * 0.0576)));
        bytes[2 * i] = static_cast<char>(s & 0xff);
        bytes[2 * i + 1] = static_cast<char>(s >> 8);
    }
    return bytes;
}

void BM_BlockLevel(benchmark::State& state) {
    const std::string bytes = block_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(vorn::capture::pcm16_level(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_BlockBase64(benchmark::State& state) {
    const std::string bytes = block_bytes();
    for (auto _ : state) {
        std::string text = vorn::support::base64_encode(bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(BM_MicResampler)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Soxr)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockBase64)->Unit(benchmark::kMicrosecond);

// Keeps the CPU time of each run so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median stands for the runs (it is reported after them).
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            m_cpu[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        for (std::size_t i = 0; i < std::size(k_inputs); ++i) {
            const auto ours = m_cpu.find("BM_MicResampler/" + std::to_string(i));
            if (ours == m_cpu.end() || ours->second <= 0) continue;
            for (int recipe = 0; recipe < 2; ++recipe) {
                const auto soxr = m_cpu.find("BM_Soxr/" + std::to_string(i) + "/" + std::to_string(recipe));
                if (soxr == m_cpu.end()) continue;
                std::printf("%u Hz x%u -> 24 kHz: soxr %s takes %.2fx the time of the block resampler\n", k_inputs[i].rate,
                            static_cast<unsigned>(k_inputs[i].channels), recipe == 0 ? "quick" : "high quality",
                            soxr->second / ours->second);
            }
        }
    }

private:
    std::map<std::string, double> m_cpu;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
