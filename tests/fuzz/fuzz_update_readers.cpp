// The updater's readers on any bytes: the feed's manifest, a minisign
// signature checked against a fixed key, and a package unpacked into a
// scratch folder. Each must answer a value or its error, never crash, and
// never write outside the folder it was given.
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/unpack.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace {

// The first byte picks the reader; the rest is its input.
// A scratch folder for the whole run, removed when the run ends.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        char pattern[] = "/tmp/vorn-fuzz-unpack-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void read_package(std::string_view bytes) {
    static const Scratch run;
    const auto& scratch = run.path;
    const int fd = ::memfd_create("package", MFD_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        const auto into = scratch / "tree";
        std::filesystem::create_directories(into);
        try {
            vorn::updater::unpack_package(fd, into, {std::uint64_t{1} << 24, 2'000});
        } catch (const std::runtime_error&) {
        }
        std::filesystem::remove_all(into);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 3) {
            case 0:
                (void)vorn::updater::parse_manifest(input, "linux-x86_64");
                break;
            case 1: {
                static const auto key = vorn::updater::parse_public_key(
                    "RWRMa/V0asMw39RhK0SKMjFQ0q/mkVcbqvpdELbMqzvsP3H9UiTofdoK");
                const auto signature = vorn::updater::parse_signature(input);
                (void)vorn::updater::verify_bytes("package", key, signature);
                (void)vorn::updater::trusted_comment_names_version(signature.trusted_comment, "1.4.0");
                break;
            }
            default:
                read_package(input);
        }
    } catch (const std::runtime_error&) {
        // An error text is an answer.
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
