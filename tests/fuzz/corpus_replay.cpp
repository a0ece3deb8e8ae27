// Replays the bridge reader's corpus without libFuzzer (g++ has none): each
// seed as it is, every prefix of it, and each byte replaced by a few values
// that break JSON, so that CI runs the target on many broken messages quickly.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    std::size_t seeds = 0, inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seeds;
        run(seed);
        ++inputs;
        for (std::size_t n = 0; n < seed.size(); ++n, ++inputs) run(seed.substr(0, n));
        static constexpr char k_breakers[] = {'\0', '"', '\\', '[', '{', '\xff', '\xc3', '9'};
        for (std::size_t i = 0; i < seed.size(); ++i) {
            for (char b : k_breakers) {
                std::string mutated = seed;
                mutated[i] = b;
                run(mutated);
                ++inputs;
            }
        }
    }
    if (seeds == 0) {
        std::fprintf(stderr, "no seed in %s\n", argv[1]);
        return 1;
    }
    std::printf("bridge message reader: %zu inputs from %zu seeds, each answered once\n", inputs, seeds);
    return 0;
}
