#include "capture/screen_jpeg.hpp"

#include <turbojpeg.h>

#include <memory>
#include <stdexcept>

namespace vorn::capture {
namespace {

constexpr int k_quality = 92;

struct HandleCloser {
    void operator()(void* h) const { tjDestroy(h); }
};
struct BufferFreer {
    void operator()(unsigned char* p) const { tjFree(p); }
};

}  // namespace

std::string encode_jpeg(const RgbImage& image) {
    std::unique_ptr<void, HandleCloser> handle(tjInitCompress());
    if (!handle) throw std::runtime_error(std::string("JPEG encoder unavailable: ") + tjGetErrorStr2(nullptr));
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // No TJFLAG_PROGRESSIVE: baseline. The accurate DCT, since at this
    // quality the fast one's error shows. TurboJPEG writes no ICC profile.
    const int status = tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0,
                                   static_cast<int>(image.height), TJPF_RGB, &out, &size, TJSAMP_444, k_quality,
                                   TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, BufferFreer> owned(out);
    if (status != 0) throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle.get()));
    return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace vorn::capture
