#include "capture/screen_jpeg.hpp"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vorn::capture {
namespace {

constexpr int k_quality = 92;

// libjpeg reports a fatal error through this hook: back to encode_jpeg.
struct ErrorExit {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char text[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_error(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorExit*>(info->err);
    (*info->err->format_message)(info, error->text);
    std::longjmp(error->jump, 1);
}

void encode(jpeg_compress_struct& info, const RgbImage& image) {
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Every parameter is set here, none taken from the environment (TurboJPEG's
    // own interface reads TJ_OPTIMIZE, TJ_PROGRESSIVE, TJ_ARITHMETIC and
    // TJ_RESTART): baseline, Huffman tables as standard, no restart markers,
    // 4:4:4, and the accurate DCT, since at this quality the fast one's error
    // shows. No ICC profile is written.
    jpeg_set_quality(&info, k_quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = FALSE;
    info.arith_code = FALSE;
    info.restart_interval = 0;
    info.restart_in_rows = 0;
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + info.next_scanline * row_bytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
}

}  // namespace

std::string encode_jpeg(const RgbImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3)
        throw std::runtime_error("JPEG encoding failed: the image's size does not match its pixels");
    jpeg_compress_struct info{};
    ErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_error;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Nothing with a destructor lives between the setjmp and the longjmp.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(out);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + error.text);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    encode(info, image);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

}  // namespace vorn::capture
