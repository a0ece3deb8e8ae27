#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vorn::capture {

// The microphone's input callback state: folds the device's interleaved
// float samples to mono, cuts them into blocks of N + 1 samples, N =
// floor(rate * 4096 / 24000), and turns each block on its own into 16-bit
// samples at 24 kHz by linear interpolation. Every block restarts at
// position 0, so over time it keeps 24 kHz to within a fraction of a sample
// per block (about 4,096 output samples, 170 ms).
//
// Allocation-free once the first block is full: the pending samples and the
// output block live in buffers made once, and a block is handed to the sink
// as a view that is valid only during the call.
class MicResampler {
public:
    using BlockSink = std::function<void(std::span<const std::int16_t> block)>;

    MicResampler(std::uint32_t rate, std::uint16_t channels, BlockSink sink);

    // One buffer from the audio system, interleaved by frame. With two or more
    // channels the values of a trailing incomplete frame are dropped.
    void mic_input_callback(std::span<const float> samples);

    // N + 1 input samples per block, and M output samples per block (0 when rate is 0).
    std::size_t block_input_samples() const { return m_block_input; }
    std::size_t block_output_samples() const { return m_output.size(); }
    // Mono samples waiting for a block to fill.
    std::size_t pending() const { return m_pending.size(); }

private:
    void resample_block();

    std::uint16_t m_channels;
    double m_ratio;
    std::size_t m_block_input;  // N + 1
    std::vector<float> m_pending;
    std::vector<std::int16_t> m_output;
    BlockSink m_sink;
};

// One resampled value in [-1, 1] (beyond saturates) as a 16-bit sample:
// v * 32768 below zero, v * 32767 otherwise, halves rounded away from zero.
std::int16_t to_pcm16(double value);

}  // namespace vorn::capture
