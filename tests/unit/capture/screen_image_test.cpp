/*
 * Checks the two steps that turn a screen picture into a JPEG: choosing a size and resampling to
 * it, then encoding. The resize tests use synthetic pictures whose result can be worked out by
 * hand, such as flat colour, stripes and a step. The encoder tests take the written bytes apart
 * segment by segment and compare the tables with the standard's, then decode the file with
 * TurboJPEG to compare pixels. A last test encodes the same picture twice to show that environment
 * variables have no influence.
 */
#include "capture/screen_jpeg.hpp"
#include "capture/screen_scale.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>

namespace vorn::capture {
namespace {

// Builds a picture with rows from top to bottom and three bytes per pixel in the order red, green,
// blue. The casts to size_t come before the multiplications, so large sizes do not wrap at 32
// bits.
RgbImage filled(std::uint32_t w, std::uint32_t h, auto colour_at) {
    RgbImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::array<std::uint8_t, 3> c = colour_at(x, y);
            std::copy(c.begin(), c.end(), image.pixels.begin() + (static_cast<std::size_t>(y) * w + x) * 3);
        }
    return image;
}

// Reads one channel, which is enough for the grey test pictures, where all three are equal.
int red_at(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
    return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
}

TEST(CaptureSize, FitsIn1920By1080RoundingHalvesAwayFromZeroAndNeverEnlarges) {
    struct Case {
        ImageSize in;
        ImageSize out;
    };
    // The scale is s = min(1920 / width, 1080 / height, 1), applied to both sides. For 1 x 5000 it
    // is 0.216, which would round the width to 0, so the width is held at 1; 5000 x 1 does the
    // same to the height.
    const Case cases[] = {
        {{3840, 2160}, {1920, 1080}},  // s = 0.5
        {{1440, 900}, {1440, 900}},    // s = 1: kept
        {{2880, 1800}, {1728, 1080}},  // s = min(0.6667, 0.6)
        {{1920, 1080}, {1920, 1080}},
        {{5120, 2880}, {1920, 1080}},
        {{2161, 2160}, {1081, 1080}},  // 1080.5 goes up
        {{1, 5000}, {1, 1080}},        // never below one pixel
        {{5000, 1}, {1920, 1}},
        {{800, 600}, {800, 600}},      // small pictures are not enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.width) + "x" + std::to_string(c.in.height));
        EXPECT_EQ(fit_capture_size(c.in.width, c.in.height), c.out);
    }
}

TEST(Lanczos3, AFlatPictureStaysFlat) {
    // 101 to 37 and 61 to 23 are not whole ratios, so the kernel falls differently on the source
    // from one output pixel to the next. The colour survives exactly only if the weights are
    // normalised for each position, including the edges where part of the kernel is cut off.
    const auto flat = filled(101, 61, [](auto, auto) { return std::array<std::uint8_t, 3>{10, 120, 250}; });
    const auto out = lanczos3_resize(flat, {37, 23});
    ASSERT_EQ(out.pixels.size(), 37u * 23 * 3);
    for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
        ASSERT_EQ(out.pixels[i], 10) << i;
        ASSERT_EQ(out.pixels[i + 1], 120) << i;
        ASSERT_EQ(out.pixels[i + 2], 250) << i;
    }
}

TEST(Lanczos3, OnePixelStripesHalvedGiveTheirMean) {
    const auto stripes = filled(64, 16, [](std::uint32_t x, auto) {
        const std::uint8_t v = x % 2 ? 255 : 0;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    // Halving widens the kernel to 6 source pixels on each side. Output column 3 is centred at
    // source position (3 + 0.5) * 2 = 7 and reaches from 1 to 13, inside the picture; column 2 is
    // centred at 5 and would reach -1. On the right, column 28 reaches 63 of 64.
    const auto out = lanczos3_resize(stripes, {32, 8});
    // Away from the left and right edges, where taps are left out.
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 3; x < 29; ++x) EXPECT_NEAR(red_at(out, x, y), 127.5, 1.0) << x << "," << y;
}

TEST(Lanczos3, AStepKeepsItsPlaceAndRingsWithinRadiusThree) {
    // 50 left of column 32, 200 from it: halved, the step falls between
    // output columns 15 and 16.
    const auto step = filled(64, 4, [](std::uint32_t x, auto) {
        // The middle between the two values is 125, which is why the columns on either side of the
        // step are compared with it.
        const std::uint8_t v = x < 32 ? 50 : 200;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    const auto out = lanczos3_resize(step, {32, 2});
    for (std::uint32_t y = 0; y < 2; ++y) {
        SCOPED_TRACE(y);
        EXPECT_LT(red_at(out, 15, y), 125);
        EXPECT_GT(red_at(out, 16, y), 125);
        // The two columns lie at equal distances from the step, so their errors mirror each other
        // and the sum stays 50 + 200. The tolerance of 1 allows for rounding each to a whole
        // number.
        EXPECT_NEAR(red_at(out, 15, y) + red_at(out, 16, y), 250, 1);
        // The first negative lobe: under- and overshoot beside the step.
        EXPECT_LT(red_at(out, 14, y), 50);
        EXPECT_GT(red_at(out, 17, y), 200);
        // Radius 3, widened to 6 source pixels: nothing beyond.
        for (std::uint32_t x = 0; x <= 12; ++x) EXPECT_EQ(red_at(out, x, y), 50) << x;
        // Column 19 is centred at source 39 and reaches back to 33, past the step at 32. Column 12
        // is centred at 25 and reaches 31, short of it. Both therefore see one flat value.
        for (std::uint32_t x = 19; x < 32; ++x) EXPECT_EQ(red_at(out, x, y), 200) << x;
    }
}

// ---- the JPEG as written ----

struct Segment {
    std::uint8_t marker;
    std::string data;  // without the marker and the length
};

// Walks the marker segments from the start of the file up to and including the start of scan
// (0xDA). It must stop there, because the compressed data that follows is not divided into
// segments with lengths.
std::vector<Segment> segments_before_scan(const std::string& jpeg) {
    std::vector<Segment> list;
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    // The start-of-image marker has no length field, so the first real segment begins right after
    // its two bytes.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        EXPECT_EQ(static_cast<std::uint8_t>(jpeg[at]), 0xFF);
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        // The length is big-endian and counts its own two bytes but not the marker. A segment with
        // one quantisation table has length 67: 65 bytes of data, and the next marker 69 bytes on.
        // The casts to unsigned keep bytes from 0x80 up from turning negative.
        const std::size_t length = static_cast<std::uint8_t>(jpeg[at + 2]) << 8 | static_cast<std::uint8_t>(jpeg[at + 3]);
        list.push_back({marker, jpeg.substr(at + 4, length - 2)});
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return list;
}

// ITU-T T.81 Annex K, natural order.
constexpr std::array<int, 64> k_luminance{16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                          14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                          18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> k_chrominance{17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                            24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                            99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry i is the natural-order index of the coefficient at zigzag position i: position 2 holds
// index 8, the first value of the second row.
constexpr std::array<int, 64> k_zigzag{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The table at quality 92 in the order a DQT segment carries it.
std::string scaled_table(const std::array<int, 64>& natural) {
    // Quality 92 gives a scale of 200 - 2 * 92 = 16 percent. The first luminance entry becomes (16
    // * 16 + 50) / 100 = 3 in whole numbers, and 99 becomes 16.
    std::string out;
    for (int i : k_zigzag) out += static_cast<char>(std::clamp((natural[i] * 16 + 50) / 100, 1, 255));
    return out;
}

// Annex K.3's code counts per length for DC and AC, luminance and chrominance.
const std::map<std::uint8_t, std::array<int, 16>> k_huffman_counts{
    {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
    {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
    {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
    {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
};

TEST(CaptureJpeg, IsBaselineFullResolutionWithTheStandardTablesAtQuality92AndNoIccProfile) {
    // The factors keep the values below 256 (63 * 4 = 252, 47 * 5 = 235), so the gradients do not
    // wrap. A sharp jump would cost more in compression than the pixel tolerance at the end
    // allows.
    const auto picture = filled(64, 48, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5), 90};
    });
    const std::string jpeg = encode_jpeg(picture);

    // Gathered over all segments, since the tables may share one segment or be spread over
    // several.
    std::map<std::uint8_t, std::string> quant;  // by table id
    std::map<std::uint8_t, std::array<int, 16>> huffman;
    bool frame_seen = false;
    for (const auto& s : segments_before_scan(jpeg)) {
        EXPECT_NE(s.marker, 0xE2) << "an APP2 (ICC) segment";
        // Frame markers fill 0xC0 to 0xCF except for 0xC4 (Huffman tables), 0xC8 (reserved) and
        // 0xCC (arithmetic conditioning), so those three are let through.
        EXPECT_FALSE(s.marker >= 0xC1 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
                     s.marker != 0xCC)
            << "a frame other than baseline: " << int(s.marker);
        if (s.marker == 0xC0) {
            frame_seen = true;
            // Six bytes hold the precision, height, width and component count; then each component
            // has three: its id, its sampling factors and its table number. The factors sit at
            // offsets 7, 10 and 13, and 0x11 means no subsampling.
            ASSERT_EQ(s.data.size(), 6u + 3 * 3);
            EXPECT_EQ(static_cast<std::uint8_t>(s.data[5]), 3);  // components
            for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<std::uint8_t>(s.data[7 + c * 3]), 0x11) << c;
        }
        if (s.marker == 0xDB)
            for (std::size_t at = 0; at + 65 <= s.data.size(); at += 65) {
                // The first of a table's 65 bytes holds the precision in its high half and the
                // table id in its low half.
                EXPECT_EQ(static_cast<std::uint8_t>(s.data[at]) >> 4, 0) << "8-bit entries";
                quant[static_cast<std::uint8_t>(s.data[at]) & 0x0F] = s.data.substr(at + 1, 64);
            }
        if (s.marker == 0xC4)
            for (std::size_t at = 0; at + 17 <= s.data.size();) {
                std::array<int, 16> counts{};
                int total = 0;
                for (int i = 0; i < 16; ++i) total += counts[i] = static_cast<std::uint8_t>(s.data[at + 1 + i]);
                huffman[static_cast<std::uint8_t>(s.data[at])] = counts;
                // One byte of class and id, 16 counts, then as many symbols as the counts add up
                // to. For the luminance DC table that is 12, so the next table starts 29 bytes on.
                at += 17 + total;
            }
    }
    EXPECT_TRUE(frame_seen);
    // A missing table reads as an empty string and fails the comparison.
    EXPECT_EQ(quant[0], scaled_table(k_luminance));
    EXPECT_EQ(quant[1], scaled_table(k_chrominance));
    EXPECT_EQ(huffman, k_huffman_counts);

    // And it reads back as the picture, 4:4:4.
    tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, subsamp = -1, colourspace = -1;
    auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    ASSERT_EQ(tjDecompressHeader3(h, bytes, jpeg.size(), &w, &ht, &subsamp, &colourspace), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(ht, 48);
    EXPECT_EQ(subsamp, TJSAMP_444);
    EXPECT_EQ(colourspace, TJCS_YCbCr);
    std::vector<unsigned char> back(64 * 48 * 3);
    // A pitch of 0 means rows packed without padding, which matches the buffer's size of 64 * 48 *
    // 3.
    ASSERT_EQ(tjDecompress2(h, bytes, jpeg.size(), back.data(), 64, 0, 48, TJPF_RGB, 0), 0);
    tjDestroy(h);
    for (std::size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], picture.pixels[i], 4) << i;
}


TEST(CaptureJpeg, TheEnvironmentCannotChangeTheFrame) {
    const auto picture = filled(40, 24, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 6), 30, static_cast<std::uint8_t>(y * 9)};
    });
    const std::string plain = encode_jpeg(picture);
    const char* variables[] = {"TJ_OPTIMIZE", "TJ_PROGRESSIVE", "TJ_ARITHMETIC", "TJ_RESTART"};
    // TurboJPEG reads these variables itself, so the encoder has to override what they ask for.
    // They are removed again right after the encoding, before later tests can meet them.
    for (const char* name : variables) ::setenv(name, "1", 1);
    const std::string with_environment = encode_jpeg(picture);
    for (const char* name : variables) ::unsetenv(name);
    EXPECT_EQ(with_environment, plain);
    // Equal bytes alone would also pass if both files had the unwanted features, so the segments
    // are checked too.
    for (const auto& s : segments_before_scan(with_environment)) {
        EXPECT_NE(s.marker, 0xDD) << "a restart interval";
        EXPECT_NE(s.marker, 0xC2) << "a progressive frame";
        EXPECT_NE(s.marker, 0xC9) << "an arithmetic frame";
    }
}

}  // namespace
}  // namespace vorn::capture
