// The practice stream reader: what a whole reply at the content limit costs
// as the relay's blocks come, from libcurl-sized blocks down to single bytes
// (a line then grows one byte at a time and must stay linear).
#include "training/training_stream.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using vorn::training::TrainingStreamReader;

// 32,000 bytes of content in deltas of about 40 bytes, the usage event and "[DONE]".
std::string full_reply() {
    std::string body;
    std::string content;
    while (content.size() + 40 <= 32'000) {
        const std::string piece = "caf\xC3\xA9 answer text of a practice reply..";
        content += piece;
        body += "data: " + nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}.dump() + "\n\n";
    }
    body += "data: {\"choices\":[],\"usage\":{\"total_tokens\":900}}\n\ndata: [DONE]\n\n";
    return body;
}

void BM_WholeReply(benchmark::State& state) {
    const std::string body = full_reply();
    const auto block = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        TrainingStreamReader reader;
        for (std::size_t from = 0; from < body.size(); from += block)
            if (reader.feed(std::string_view(body).substr(from, block))) break;
        benchmark::DoNotOptimize(reader.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
    state.counters["block bytes"] = static_cast<double>(block);
}
BENCHMARK(BM_WholeReply)->Arg(16'384)->Arg(512)->Arg(1);

// A comment line at the 65,536-byte limit, fed one byte at a time.
void BM_LongestLineByteByByte(benchmark::State& state) {
    const std::string line = ":" + std::string(65'535, 'x') + "\ndata: [DONE]\n";
    for (auto _ : state) {
        TrainingStreamReader reader;
        for (char c : line)
            if (reader.feed(std::string_view(&c, 1))) break;
        benchmark::DoNotOptimize(reader.finished());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_LongestLineByteByByte);

}  // namespace

BENCHMARK_MAIN();
