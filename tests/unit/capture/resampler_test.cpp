#include "capture/resampler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

// Counts heap allocations made on a thread while it is being watched, to show
// the input callback makes none once it runs.
namespace {
thread_local bool t_watching = false;
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (t_watching) ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vorn::capture {
namespace {

using Blocks = std::vector<std::vector<std::int16_t>>;

MicResampler collecting(std::uint32_t rate, std::uint16_t channels, Blocks& out) {
    return MicResampler(rate, channels, [&out](std::span<const std::int16_t> b) { out.emplace_back(b.begin(), b.end()); });
}

TEST(MicResampler, BlockSizesPerRate) {
    struct Case {
        std::uint32_t rate;
        std::size_t input, output;
    };
    const Case cases[] = {{8000, 1366, 4098},   {16000, 2731, 4097}, {22050, 3764, 4097}, {24000, 4097, 4097},
                          {32000, 5462, 4097},  {44100, 7527, 4096}, {48000, 8193, 4097}, {96000, 16385, 4096},
                          {192000, 32769, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Blocks blocks;
        MicResampler r = collecting(c.rate, 1, blocks);
        EXPECT_EQ(r.block_input_samples(), c.input);
        EXPECT_EQ(r.block_output_samples(), c.output);

        // One sample short of a block: nothing leaves, everything waits.
        const std::vector<float> short_of_block(c.input - 1, 0.25f);
        r.mic_input_callback(short_of_block);
        EXPECT_TRUE(blocks.empty());
        EXPECT_EQ(r.pending(), c.input - 1);

        const std::vector<float> rest(c.input + 1, 0.25f);  // completes one block, starts the next
        r.mic_input_callback(rest);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].size(), c.output);
        EXPECT_EQ(blocks[1].size(), c.output);
        EXPECT_EQ(r.pending(), 0u);
        for (const auto& block : blocks) {
            for (std::int16_t s : block) ASSERT_EQ(s, 8192);  // 0.25 * 32767 = 8191.75
        }
    }
}

TEST(MicResampler, ScalesClampsAndRoundsHalvesAwayFromZero) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},           {1.0f, 32767},          {-1.0f, -32768},     {2.0f, 32767},      {-2.0f, -32768},
        {inf, 32767},        {-inf, -32768},         {std::nanf(""), 0},
        {-1.0f / 65536, -1},  // -0.5 goes to -1
        {-3.0f / 65536, -2},  // -1.5 goes to -2
        {0.4f / 32767, 0},   {-0.4f / 32768, 0},     {0.5f, 16384},       {-0.5f, -16384},
    };
    // At 24 kHz every output sample is its input sample (frac is 0); the
    // cases are spaced with zeros so no neighbour takes part.
    Blocks blocks;
    MicResampler r = collecting(24000, 1, blocks);
    std::vector<float> block(r.block_input_samples(), 0.0f);
    for (std::size_t i = 0; i < std::size(cases); ++i) block[2 * i] = cases[i].in;
    r.mic_input_callback(block);
    ASSERT_EQ(blocks.size(), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(blocks[0][2 * i], cases[i].out);
        EXPECT_EQ(to_pcm16(cases[i].in), cases[i].out);
    }
}

TEST(MicResampler, InterpolatesEachBlockFromPositionZero) {
    // A ramp k / 8192 interpolates to itself at pos / 8192, except at the end
    // of a block, where the last sample stands in for its missing neighbour.
    for (std::uint32_t rate : {8000u, 16000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        Blocks blocks;
        MicResampler r = collecting(rate, 1, blocks);
        const std::size_t n1 = r.block_input_samples();
        std::vector<float> ramp(2 * n1);
        for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<float>(k) / 8192.0f;
        r.mic_input_callback(ramp);
        ASSERT_EQ(blocks.size(), 2u);
        const double ratio = rate / 24000.0;
        const std::size_t n = n1 - 1;
        for (std::size_t b = 0; b < 2; ++b) {
            const auto& out = blocks[b];
            const double base = static_cast<double>(b * n1);
            for (std::size_t i = 0; i < out.size(); ++i) {
                const double pos = ratio * static_cast<double>(i);
                const double expected = std::floor(pos) >= static_cast<double>(n) ? (base + n) / 8192.0 : (base + pos) / 8192.0;
                ASSERT_EQ(out[i], to_pcm16(expected)) << "block " << b << " sample " << i;
            }
        }
        // The end of a block at a rate whose last position falls between samples
        // holds the last sample rather than reaching into the next block.
        if (rate == 16000) {
            EXPECT_EQ(blocks[0].back(), to_pcm16(2730.0 / 8192.0));
        }
    }
}

TEST(MicResampler, FoldsChannelsInSinglePrecisionAndDropsAnIncompleteFrame) {
    struct Case {
        std::uint16_t channels;
        std::vector<float> frame;
        std::int16_t out;  // what a double-precision mean would miss by one
    };
    const Case cases[] = {
        {2, {0x1.b50372p-1f, 0x1.5be6b0p-1f}, 25116},
        {3, {0x1.2b8606p-1f, 0x1.6ad00ep-1f, -0x1.190dd0p-3f}, 12631},
        {2, {0.5f, -0.25f}, 4096},  // (0.5 - 0.25) / 2 = 0.125 -> 4095.875
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Blocks blocks;
        MicResampler r = collecting(24000, c.channels, blocks);
        std::vector<float> samples;
        for (std::size_t f = 0; f < r.block_input_samples(); ++f) samples.insert(samples.end(), c.frame.begin(), c.frame.end());
        r.mic_input_callback(samples);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].front(), c.out);
        EXPECT_EQ(blocks[0].back(), c.out);
    }

    // Seven values on two channels: three frames; the seventh value is dropped,
    // and the next buffer starts a frame of its own.
    Blocks blocks;
    MicResampler r = collecting(24000, 2, blocks);
    r.mic_input_callback(std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f});
    EXPECT_EQ(r.pending(), 3u);
    std::vector<float> rest(2 * (r.block_input_samples() - 3), -0.5f);
    r.mic_input_callback(rest);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][2], 16384);
    EXPECT_EQ(blocks[0][3], -16384);
}

TEST(MicResampler, RateZeroSendsAnEmptyBlockPerSample) {
    std::vector<std::size_t> sizes;
    MicResampler r(0, 1, [&](std::span<const std::int16_t> b) { sizes.push_back(b.size()); });
    EXPECT_EQ(r.block_input_samples(), 1u);
    r.mic_input_callback(std::vector<float>{0.1f, 0.2f, 0.3f});
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(r.pending(), 0u);
}

TEST(MicResampler, CallbackAllocatesNothingOnceRunning) {
    for (std::uint16_t channels : {1, 2}) {
        std::int64_t sum = 0;
        std::size_t count = 0;
        MicResampler r(48000, channels, [&](std::span<const std::int16_t> b) {
            ++count;
            for (auto s : b) sum += s;
        });
        // Buffers of 10 ms that do not divide a block, so blocks end mid-buffer.
        std::vector<float> buffer(480 * channels);
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::sin(static_cast<float>(i) * 0.05f);
        r.mic_input_callback(buffer);
        g_allocations = 0;
        t_watching = true;
        for (int i = 0; i < 200; ++i) r.mic_input_callback(buffer);
        t_watching = false;
        EXPECT_EQ(g_allocations.load(), 0u) << channels << " channel(s)";
        EXPECT_EQ(count, 201u * 480 / 8193);
    }
}

}  // namespace
}  // namespace vorn::capture
