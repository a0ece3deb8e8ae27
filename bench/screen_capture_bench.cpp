// Screen capture on X11, one thread: the whole capture_monitor_jpeg job of a
// 1920x1080 root window under Xvfb (grab, copy to RGB, JPEG, Base64), and its
// parts; the Lanczos3 shrink of a 3840x2160 picture to 1920x1080 timed apart.
// The picture is screen-like: flat panels, gradients and fine detail. After
// the table, the JPEG and data-URL sizes. Run under an X server (scripts/bench
// starts Xvfb for it).
#include "../tests/screen/root_picture.hpp"

#include "capture/screen_capture.hpp"
#include "capture/screen_jpeg.hpp"
#include "capture/screen_scale.hpp"
#include "platform/linux/x11_screen_source.hpp"
#include "support/base64.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using vorn::test_screen::Rgb;

// Panels of flat colour, a gradient band and a band of text-like detail.
Rgb screen_like(unsigned x, unsigned y, unsigned w, unsigned h) {
    // Red climbs from 30 at the left edge to 229 at the right for a width of 1920, and blue
    // repeats from 90 to 129 every 40 rows, so both fit a byte.
    if (y < h / 3) return {static_cast<std::uint8_t>(30 + (x * 200) / w), 60, static_cast<std::uint8_t>(90 + (y % 40))};
    if (y < 2 * h / 3) {
        // Cells of 3x5 pixels are hashed by a multiplication that wraps at 2^32. The top four bits
        // give 0 to 15, and values under 5 become ink, roughly 5 cells in 16. The last 6 of every
        // 18 rows stay blank, like the gaps between lines of text.
        const bool ink = ((x / 3 + y / 5) * 2654435761u >> 28) < 5 && (y % 18) < 12;
        return ink ? Rgb{20, 20, 20} : Rgb{245, 245, 240};
    }
    return {static_cast<std::uint8_t>((x ^ y) & 0xFF), static_cast<std::uint8_t>((x * 3) & 0xFF), 128};
}

vorn::capture::RgbImage picture(std::uint32_t w, std::uint32_t h) {
    // Rows are packed without padding, three bytes a pixel. Widening to size_t first keeps the
    // product out of 32-bit arithmetic.
    vorn::capture::RgbImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = screen_like(x, y, w, h);
            // Pixel x = 10, y = 2 of a 1920 wide picture starts at byte (2 * 1920 + 10) * 3 =
            // 11,550.
            std::copy(c.begin(), c.end(), image.pixels.begin() + (std::size_t{y} * w + x) * 3);
        }
    return image;
}

vorn::platform::linux_desktop::X11ScreenSource& source() {
    // One source, built on the first call, serves the benchmarks and main, so later captures don't
    // pay for its construction.
    static vorn::platform::linux_desktop::X11ScreenSource s;
    return s;
}

void BM_CaptureMonitorJpeg(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto url = vorn::capture::capture_jpeg_data_url(source(), std::nullopt);
        bytes = url.size();
        benchmark::DoNotOptimize(url);
    }
    state.counters["data_url_bytes"] = static_cast<double>(bytes);
}

void BM_Grab(benchmark::State& state) {
    // The monitor is looked up outside the loop, which leaves only the grab in the timing; at()
    // throws if there is no monitor.
    const auto monitor = source().monitors().at(0);
    for (auto _ : state) benchmark::DoNotOptimize(source().grab(monitor));
}

void BM_CopyToRgb(benchmark::State& state) {
    // A single grab is converted again and again, so the X server plays no part in this time.
    const auto image = source().grab(source().monitors().at(0));
    for (auto _ : state) benchmark::DoNotOptimize(vorn::capture::screen_rgb(image));
}

void BM_Jpeg1080p(benchmark::State& state) {
    const auto image = picture(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(vorn::capture::encode_jpeg(image));
}

void BM_Base64(benchmark::State& state) {
    // The picture is drawn and encoded once, before the loop: only the Base64 step is measured.
    const auto jpeg = vorn::capture::encode_jpeg(picture(1920, 1080));
    for (auto _ : state) benchmark::DoNotOptimize(vorn::support::base64_encode(jpeg));
}

void BM_Lanczos3_2160p_to_1080p(benchmark::State& state) {
    const auto image = picture(3840, 2160);
    for (auto _ : state) benchmark::DoNotOptimize(vorn::capture::lanczos3_resize(image, {1920, 1080}));
}

BENCHMARK(BM_CaptureMonitorJpeg)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_Grab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos3_2160p_to_1080p)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect doesn't return null on failure; the error has to be asked for.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_screen_capture: needs an X display (DISPLAY)\n");
        return 1;
    }
    // The root window must be painted before the first capture. The connection then stays open to
    // the end, because an X server by default resets when its last client leaves, and the picture
    // would be lost.
    const auto size = vorn::test_screen::paint_root(c, screen_like);
    std::printf("root window %ux%u\n", size.width, size.height);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The sizes come from fresh encodings made after the benchmarks, outside any timing.
    const auto jpeg_1080 = vorn::capture::encode_jpeg(picture(1920, 1080));
    const auto url = vorn::capture::capture_jpeg_data_url(source(), std::nullopt);
    std::printf("JPEG of the 1920x1080 picture: %zu bytes; its data URL: %zu bytes\n", jpeg_1080.size(),
                std::string(vorn::capture::k_jpeg_data_url_prefix).size() + vorn::support::base64_encode(jpeg_1080).size());
    std::printf("data URL of the captured root window: %zu bytes\n", url.size());
    xcb_disconnect(c);
    return 0;
}
