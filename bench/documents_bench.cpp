// The PDF import's engine work: a 300-page text PDF through the plug-in
// against the bare poppler calls it makes, the A4 thumbnail (goal: at most
// 100 ms), and per scanned page the 1400-pixel render, its PNG and Base64 and
// the bytes of the vision request that carries it.
#include "chat/chat_request.hpp"
#include "chat/vision_request.hpp"
#include "documents/document_import.hpp"
#include "documents/pdf_engine.hpp"
#include "support/base64.hpp"

#include <benchmark/benchmark.h>
#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace vorn;

std::string fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VORN_BENCH_FIXTURES_DIR) / "documents" / "pdf" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::filesystem::path k_resources = VORN_BENCH_RESOURCES_DIR;

// poppler alone: the text of every page, then the first page drawn 240 wide
// with the import's settings. The import adds the plug-in's boundary, the
// UTF-8 check, the RGBA conversion and the PNG.
void bare_poppler_text(benchmark::State& state) {
    const std::string bytes = fixture("pages-300.pdf");
    for (auto _ : state) {
        std::unique_ptr<poppler::document> document(
            poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
        std::string text;
        for (int i = 0; i < document->pages(); ++i) {
            std::unique_ptr<poppler::page> page(document->create_page(i));
            const auto utf8 = page->text().to_utf8();
            text.append(utf8.data(), utf8.size());
        }
        // The import's thumbnail, drawn the same way.
        std::unique_ptr<poppler::page> first(document->create_page(0));
        poppler::page_renderer renderer;
        renderer.set_paper_color(0xffffffff);
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        const double dpi = 72.0 * 240 / first->page_rect().width();
        benchmark::DoNotOptimize(renderer.render_page(first.get(), dpi, dpi, 0, 0, 240, 340));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(bare_poppler_text)->Unit(benchmark::kMillisecond);

// The text calls alone, without the thumbnail.
void bare_poppler_text_only(benchmark::State& state) {
    const std::string bytes = fixture("pages-300.pdf");
    for (auto _ : state) {
        std::unique_ptr<poppler::document> document(
            poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
        std::string text;
        for (int i = 0; i < document->pages(); ++i) {
            std::unique_ptr<poppler::page> page(document->create_page(i));
            const auto utf8 = page->text().to_utf8();
            text.append(utf8.data(), utf8.size());
        }
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(bare_poppler_text_only)->Unit(benchmark::kMillisecond);

void import_300_page_pdf(benchmark::State& state) {
    const std::string bytes = fixture("pages-300.pdf");
    for (auto _ : state) benchmark::DoNotOptimize(documents::read_pdf_text(k_resources, bytes));
}
BENCHMARK(import_300_page_pdf)->Unit(benchmark::kMillisecond);

void a4_thumbnail(benchmark::State& state) {
    const std::string bytes = fixture("text.pdf");
    for (auto _ : state) benchmark::DoNotOptimize(documents::read_pdf_text(k_resources, bytes).thumbnail);
}
BENCHMARK(a4_thumbnail)->Unit(benchmark::kMillisecond);

void scanned_page(benchmark::State& state) {
    const std::string bytes = fixture("scan-3.pdf");
    std::size_t request_bytes = 0;
    std::size_t png_bytes = 0;
    for (auto _ : state) {
        const auto pages = documents::render_pdf_page(k_resources, bytes);
        for (const auto& png : pages.images) {
            const std::string url = "data:image/png;base64," + support::base64_encode(png);
            const std::string body = chat::compact_json(
                chat::build_vision_request_body(documents::k_transcription_prompt, url, 3000, std::nullopt, std::nullopt));
            png_bytes = png.size();
            request_bytes = body.size();
            benchmark::DoNotOptimize(body);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3);  // pages
    state.counters["png_bytes"] = static_cast<double>(png_bytes);
    state.counters["request_bytes"] = static_cast<double>(request_bytes);
    state.counters["ms_per_page"] = benchmark::Counter(static_cast<double>(state.iterations()) * 3,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(scanned_page)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
