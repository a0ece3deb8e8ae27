#include "capture/resampler.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::capture {
namespace {

constexpr std::uint64_t k_output_rate = 24000;
constexpr std::uint64_t k_block_output = 4096;
// The pending buffer grows to N + 1 samples as data arrives; this much is made
// up front, which covers every rate up to 384 kHz.
constexpr std::size_t k_pending_reserve = 65537;

}  // namespace

std::int16_t to_pcm16(double value) {
    if (std::isnan(value)) return 0;
    const double v = std::clamp(value, -1.0, 1.0);
    const double scaled = v < 0.0 ? v * 32768.0 : v * 32767.0;
    // Halves away from zero, as std::round, without its library call: the
    // truncated value and the remainder are both exact in this range.
    double rounded = static_cast<double>(static_cast<std::int32_t>(scaled));
    const double rest = scaled - rounded;
    if (rest >= 0.5) {
        rounded += 1.0;
    } else if (rest <= -0.5) {
        rounded -= 1.0;
    }
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

MicResampler::MicResampler(std::uint32_t rate, std::uint16_t channels, BlockSink sink)
    : m_channels(channels),
      m_ratio(static_cast<double>(rate) / static_cast<double>(k_output_rate)),
      m_block_input(static_cast<std::size_t>(std::uint64_t{rate} * k_block_output / k_output_rate) + 1),
      m_sink(std::move(sink)) {
    m_pending.reserve(std::min(m_block_input, k_pending_reserve));
    if (rate != 0) {
        const double length = std::round(static_cast<double>(m_block_input) / m_ratio);
        m_output.resize(static_cast<std::size_t>(std::max(length, 1.0)));
    }
}

void MicResampler::mic_input_callback(std::span<const float> samples) {
    const std::size_t channels = m_channels >= 2 ? m_channels : 1;
    const std::size_t frames = samples.size() / channels;
    const float divisor = static_cast<float>(channels);
    const float* in = samples.data();
    for (std::size_t f = 0; f < frames;) {
        const std::size_t at = m_pending.size();
        const std::size_t take = std::min(frames - f, m_block_input - at);
        m_pending.resize(at + take);
        float* out = m_pending.data() + at;
        if (channels == 1) {
            std::copy(in + f, in + f + take, out);
        } else {
            for (std::size_t k = 0; k < take; ++k) {
                const float* frame = in + (f + k) * channels;
                float sum = 0.0f;
                for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
                out[k] = sum / divisor;
            }
        }
        f += take;
        if (m_pending.size() == m_block_input) {
            resample_block();
            m_pending.clear();
        }
    }
}

void MicResampler::resample_block() {
    const std::size_t last = m_block_input - 1;  // N
    const float* block = m_pending.data();
    for (std::size_t i = 0; i < m_output.size(); ++i) {
        const double pos = m_ratio * static_cast<double>(i);
        // pos is never negative, so truncation is floor.
        const auto whole = static_cast<std::size_t>(pos);
        const double frac = pos - static_cast<double>(whole);
        // The block length keeps idx within the block; min() only guards the arithmetic.
        const std::size_t idx = std::min(whole, last);
        const std::size_t next = std::min(idx + 1, last);
        const double v = (1.0 - frac) * static_cast<double>(block[idx]) + frac * static_cast<double>(block[next]);
        m_output[i] = to_pcm16(v);
    }
    if (m_sink) m_sink(std::span<const std::int16_t>(m_output));
}

}  // namespace vorn::capture
