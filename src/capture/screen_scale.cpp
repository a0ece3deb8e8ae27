/*
 * Works out the size a picture is sent at and resamples it to that size. lanczos3_resize gets one
 * weight table per axis from axis_weights, filters source rows horizontally into floats, then
 * blends those rows vertically into output rows. Rounding to bytes happens once, after the second
 * pass, so the first pass loses no fractions or overshoot. axis_weights divides by the source side
 * and by the scale, so the sides given to a resize must be nonzero.
 */
#include "capture/screen_scale.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorn::capture {
namespace {

constexpr double k_radius = 3.0;

// The kernel sinc(t) * sinc(t / 3), cut off at 3. At 0 the quotient would be 0 / 0, so its limit 1
// is returned for tiny t.
double lanczos3(double t) {
    t = std::abs(t);
    if (t < 1e-9) return 1.0;
    if (t >= k_radius) return 0.0;
    const double pt = std::numbers::pi * t;
    return k_radius * std::sin(pt) * std::sin(pt / k_radius) / (pt * pt);
}

// The taps of every output position along one axis: where they start in the
// source and their normalised weights.
struct AxisWeights {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // `taps` per output position
    std::size_t taps = 0;
};

// Halving 3840 to 1920 gives scale 0.5, stretch 2, support 6 and 13 slots per position. Output 0
// is centred on 0.5 and uses source 0 to 6; output 100 is centred on 200.5 and uses 195 to 206.
AxisWeights axis_weights(std::uint32_t in, std::uint32_t out) {
    const double scale = static_cast<double>(out) / in;
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = k_radius * stretch;
    AxisWeights axis;
    axis.taps = static_cast<std::size_t>(std::ceil(support)) * 2 + 1;
    axis.first.resize(out);
    axis.count.resize(out);
    axis.weights.assign(axis.taps * out, 0.0f);
    std::vector<double> w(axis.taps);
    for (std::uint32_t x = 0; x < out; ++x) {
        const double centre = (x + 0.5) / scale - 0.5;
        const auto lo = static_cast<long>(std::max(0.0, std::ceil(centre - support)));
        const auto hi = static_cast<long>(std::min<double>(in - 1, std::floor(centre + support)));
        std::size_t n = 0;
        double sum = 0.0;
        for (long j = lo; j <= hi && n < axis.taps; ++j, ++n) {
            w[n] = lanczos3((j - centre) / stretch);
            sum += w[n];
        }
        axis.first[x] = static_cast<std::uint32_t>(lo);
        axis.count[x] = static_cast<std::uint32_t>(n);
        // Weights that add up to 1 keep a flat colour at its value, even at the edges, where part
        // of the kernel falls outside.
        for (std::size_t k = 0; k < n; ++k)
            axis.weights[x * axis.taps + k] = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
    }
    return axis;
}

// The kernel has negative lobes, so sums can leave the byte range beside hard edges: -3.2 becomes
// 0 and 260.7 becomes 255. The clamp must come before the cast, which would wrap.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// A 3440 x 1440 picture gives s = min(0.558, 0.75, 1) and becomes 1920 x 804. A 10000 x 1 strip
// gives 0.192 and keeps a height of 1, where rounding alone would give 0.
ImageSize fit_capture_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return {width, height};
    const double s = std::min({static_cast<double>(k_capture_bounds.width) / width,
                               static_cast<double>(k_capture_bounds.height) / height, 1.0});
    if (s >= 1.0) return {width, height};
    auto side = [s](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::max(std::round(v * s), 1.0));
    };
    return {side(width), side(height)};
}

RgbImage lanczos3_resize(const RgbImage& source, ImageSize size) {
    if (size.width == source.width && size.height == source.height) return source;
    const AxisWeights across = axis_weights(source.width, size.width);
    const AxisWeights down = axis_weights(source.height, size.height);

    // Across each source row into floats, then down each column. Only the
    // rows the filter spans at a time are kept, in a ring: output rows move
    // down the source in order.
    const std::size_t mid_row = static_cast<std::size_t>(size.width) * 3;
    // One slot per tap is enough: an output row spans at most down.taps consecutive source rows,
    // so their indexes modulo down.taps do not collide.
    std::vector<float> ring(mid_row * down.taps);
    std::uint32_t next_source_row = 0;
    auto filter_across = [&](std::uint32_t y) {
        const std::uint8_t* in = source.pixels.data() + static_cast<std::size_t>(y) * source.width * 3;
        float* out = ring.data() + (y % down.taps) * mid_row;
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const float* w = across.weights.data() + x * across.taps;
            const std::uint8_t* p = in + static_cast<std::size_t>(across.first[x]) * 3;
            float r = 0, g = 0, b = 0;
            for (std::uint32_t k = 0; k < across.count[x]; ++k, p += 3) {
                r += w[k] * p[0];
                g += w[k] * p[1];
                b += w[k] * p[2];
            }
            out[x * 3] = r;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = b;
        }
    };

    RgbImage result;
    result.width = size.width;
    result.height = size.height;
    result.pixels.resize(mid_row * size.height);
    std::vector<float> row(mid_row);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint32_t first = down.first[y];
        const std::uint32_t end = first + down.count[y];
        // Window ends never move backwards, so a source row is filtered at most once. The rows up
        // to `end` must be in the ring before the blend below reads them.
        for (; next_source_row < end; ++next_source_row) filter_across(next_source_row);
        std::fill(row.begin(), row.end(), 0.0f);
        const float* w = down.weights.data() + y * down.taps;
        for (std::uint32_t k = 0; k < down.count[y]; ++k) {
            const float* in = ring.data() + ((first + k) % down.taps) * mid_row;
            const float wk = w[k];
            for (std::size_t i = 0; i < mid_row; ++i) row[i] += wk * in[i];
        }
        std::uint8_t* out = result.pixels.data() + y * mid_row;
        for (std::size_t i = 0; i < mid_row; ++i) out[i] = to_byte(row[i]);
    }
    return result;
}

}  // namespace vorn::capture
