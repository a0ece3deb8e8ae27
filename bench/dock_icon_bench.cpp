// The window icon's work: a custom picture read, decoded, scaled and encoded
// off the main thread (goal: at most 500 ms for a 4096 x 4096 JPEG and for a
// 4 MiB PNG), each strip cut into its frames once, and the main thread's part
// of one animation frame with five windows open (goal: at most 2 ms, 2.5 % of
// the 80 ms period).
#include "dock_preferences/dock_animation.hpp"
#include "dock_preferences/dock_icon.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/window_labels.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <random>

namespace {

using namespace vorn;
using namespace vorn::dock_preferences;

// A photograph-like picture: smooth gradients with some noise, so that the
// encoders have real work.
Pixels picture(int width, int height, int channels, unsigned noise) {
    Pixels p{width, height, channels, 8, {}};
    p.data.resize(p.row_bytes() * height);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                p.data[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>((x * (c + 1) + y) / 16 + (noise ? random() % noise : 0));
    return p;
}

std::string jpeg_of(const Pixels& p) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(p.width);
    info.image_height = static_cast<JDIMENSION>(p.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.data.data() + info.next_scanline * p.row_bytes());
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

std::filesystem::path write_fixture(const std::string& name, const std::string& bytes) {
    const auto path = std::filesystem::temp_directory_path() / ("vorn-dock-bench-" + std::to_string(::getpid()) + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void load_jpeg_4096(benchmark::State& state) {
    const auto path = write_fixture(".jpg", jpeg_of(picture(4096, 4096, 3, 8)));
    for (auto _ : state) benchmark::DoNotOptimize(load_custom_dock_icon(path));
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(load_jpeg_4096)->Unit(benchmark::kMillisecond);

void load_png_4mib(benchmark::State& state) {
    // Noisy RGBA just under the 4 MiB limit.
    std::string bytes = encode_png(picture(1000, 1000, 4, 256));
    const auto path = write_fixture(".png", bytes);
    for (auto _ : state) benchmark::DoNotOptimize(load_custom_dock_icon(path));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    std::filesystem::remove(path);
}
BENCHMARK(load_png_4mib)->Unit(benchmark::kMillisecond);

void cut_strip(benchmark::State& state) {
    const std::string_view strip = state.range(0) == 0 ? classic_dock_strip() : night_dock_strip();
    state.SetLabel(state.range(0) == 0 ? "classic" : "night");
    for (auto _ : state) benchmark::DoNotOptimize(cut_dock_frames(strip));
}
BENCHMARK(cut_strip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the main thread does for one frame: decode the 256-pixel PNG, shrink
// it to the icon size and hand it to every window (five here).
void frame_on_main_thread(benchmark::State& state) {
    platform::headless::HeadlessWindowSystem windows;
    for (const char* label : {platform::k_main_window, platform::k_listen_window, platform::k_input_window,
                              platform::k_notes_window, platform::k_panel_window})
        windows.create(platform::window_options(label));
    const auto& frames = classic_dock_frames();
    std::size_t i = 0;
    for (auto _ : state) {
        const Pixels frame = decode_png(frames[i++ % frames.size()], std::nullopt);
        windows.set_app_icon(to_icon_image(scale_box(frame, k_dock_frame_icon_side, k_dock_frame_icon_side)));
    }
}
BENCHMARK(frame_on_main_thread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
