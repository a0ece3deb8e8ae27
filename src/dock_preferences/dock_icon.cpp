/*
 * Turns a chosen PNG or JPEG file into a base64 PNG that fits the icon box, and picture bytes into
 * the 8-bit RGBA image the windows take. The leading bytes decide which decoder runs. Between the
 * steps a picture travels as Pixels, with samples of 8 or 16 bits in the machine's own byte order,
 * which the decoders produce and the scaler and the encoder expect. Errors inside the codec
 * libraries jump back to the function that called them, which frees the library's structures and
 * throws a CommandError.
 */
#include "dock_preferences/dock_icon.hpp"

#include "core/command_error.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"

// libjpeg's header needs the standard types declared first.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <system_error>

namespace vorn::dock_preferences {
namespace {

// PNG stores 16-bit samples high byte first, so a little-endian machine has to swap them on the
// way in and out.
constexpr bool k_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Marked noreturn so that a function with a result may end in this call, as read_icon_file does in
// its handlers.
[[noreturn]] void fail(const std::string& text) { throw CommandError(text); }

// ---- PNG --------------------------------------------------------------------
//
// libpng reports errors by a long jump back to the setjmp of the call that
// started it. Everything a long jump could leave half-made lives on the heap
// behind pointers that are set before the setjmp and never changed after it.

struct PngInput {
    // A view, not a copy: the caller's bytes have to outlive the decode.
    std::string_view bytes;
    // Stays at or below bytes.size(), which the subtraction in png_read_memory depends on.
    std::size_t offset = 0;
    std::string error;
    // libpng names a limit it refuses in a warning and then fails with
    // "Invalid IHDR data"; the warning is the text that says why.
    std::string warning;
};

// libpng requires that an error handler does not return. The text is copied before the jump, as it
// may live in a stack frame the jump leaves behind.
void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngInput*>(png_get_error_ptr(png))->error = message != nullptr ? message : "PNG error";
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Later warnings replace earlier ones, so the one kept is the last before the failure.
void png_keep_warning(png_structp png, png_const_charp message) {
    if (message != nullptr) static_cast<PngInput*>(png_get_error_ptr(png))->warning = message;
}

void png_read_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to the offset, so a huge count cannot overflow:
    // with 100 bytes and offset 96, a request for 8 finds 4 and fails.
    if (input->bytes.size() - input->offset < count) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, input->bytes.data() + input->offset, count);
    input->offset += count;
}

// Owns the pixels and the row pointers, so a jump in mid-read loses nothing: the unique_ptr
// holding this frees them when the function throws.
struct PngDecode {
    PngInput input;
    Pixels image;
    std::vector<png_bytep> rows;
};

// Serves libpng both as the error pointer and as the output pointer, which is why both encode
// callbacks cast to this type.
struct PngEncode {
    std::string out;
    std::string error;
    std::vector<png_const_bytep> rows;
};

void png_encode_fail(png_structp png, png_const_charp message) {
    static_cast<PngEncode*>(png_get_error_ptr(png))->error = message != nullptr ? message : "PNG error";
    png_longjmp(png, 1);
}

void png_write_memory(png_structp png, png_bytep data, png_size_t count) {
    static_cast<PngEncode*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), count);
}

// Needed although it does nothing: given a null flush function, libpng uses its default, which
// treats the output pointer as a FILE.
void png_flush_nothing(png_structp) {}

// ---- JPEG -------------------------------------------------------------------

struct JpegFailure {
    // Has to stay the first member: jpeg_fail gets a pointer to it and casts that back to the
    // whole JpegFailure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::string own_message;  // a limit of ours, in place of the library's text
};

// Replaces the default handler, which would end the process. The message is formatted before the
// jump, while the library still holds its parameters.
void jpeg_fail(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

void jpeg_ignore_message(j_common_ptr, int) {}

struct JpegDecode {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    Pixels image;
    bool cmyk = false;
    // True from jpeg_create_decompress until the matching destroy, so the jump target knows
    // whether there is something to free.
    bool created = false;
};

// Adobe's CMYK JPEGs store the inks inverted; this gives plain RGB.
void cmyk_to_rgb(Pixels& image) {
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    std::vector<std::uint8_t> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned k = image.data[i * 4 + 3];
        // With inverted inks 255 means no ink, so a colour is ink times black over 255, rounded:
        // ink 200 and black 128 give (25600 + 127) / 255 = 100, and full white stays 255.
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<std::uint8_t>((image.data[i * 4 + c] * k + 127) / 255);
    }
    image.data = std::move(rgb);
    image.channels = 3;
}

// ---- the box filter ---------------------------------------------------------

struct Tap {
    std::size_t source;
    float weight;
};

// For each output position along one axis, the source pixels it covers and
// how much of each, the weights summing to one.
std::vector<std::vector<Tap>> box_taps(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    // Source pixels per output pixel. Going from 5 to 2 the step is 2.5: output 0 covers pixels 0
    // and 1 fully and half of pixel 2, which gives weights 0.4, 0.4 and 0.2. When enlarging, the
    // step is below one and pixels are repeated or blended.
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double start = i * step, end = (i + 1) * step;
        auto& list = taps[static_cast<std::size_t>(i)];
        const int first = static_cast<int>(std::floor(start));
        // The cap matters for the last output position, where rounding may put the end just past
        // the source and name a pixel that does not exist.
        const int last = std::min(from - 1, static_cast<int>(std::ceil(end)) - 1);
        double total = 0;
        for (int j = first; j <= last; ++j) {
            const double overlap = std::min<double>(j + 1, end) - std::max<double>(j, start);
            if (overlap <= 0) continue;
            list.push_back({static_cast<std::size_t>(j), static_cast<float>(overlap)});
            total += overlap;
        }
        // Divided by the overlap actually collected, not by the step, so rounding errors do not
        // brighten or darken the result.
        for (auto& t : list) t.weight = static_cast<float>(t.weight / total);
    }
    return taps;
}

// Scales in two passes, which costs the sum of the taps on both axes instead of their product:
// shrinking 256 to 64 takes 4 + 4 taps per sample, not 16. Floats between the passes leave the
// rounding to the very end.
template <class Sample>
Pixels scale_samples(const Pixels& image, int width, int height) {
    const std::size_t ch = static_cast<std::size_t>(image.channels);
    const auto* src = reinterpret_cast<const Sample*>(image.data.data());
    const auto across = box_taps(image.width, width);
    const auto down = box_taps(image.height, height);
    const std::size_t src_width = static_cast<std::size_t>(image.width);
    // Rows first, into floats, then columns.
    std::vector<float> rows(static_cast<std::size_t>(width) * image.height * ch);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const Sample* line = src + y * src_width * ch;
        float* out = rows.data() + y * width * ch;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            for (const Tap& t : across[x]) {
                const Sample* px = line + t.source * ch;
                for (std::size_t c = 0; c < ch; ++c) out[x * ch + c] += t.weight * px[c];
            }
        }
    }
    Pixels scaled{width, height, image.channels, image.depth, {}};
    scaled.data.resize(scaled.row_bytes() * height);
    auto* dst = reinterpret_cast<Sample*>(scaled.data.data());
    // The complement is computed as an int and gives -1; the cast back to Sample turns that into
    // 255 or 65535.
    constexpr float k_max = static_cast<float>(static_cast<Sample>(~Sample{0}));
    const std::size_t row_len = static_cast<std::size_t>(width) * ch;
    std::vector<float> sum(row_len);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        // The buffer is reused for each output row, so it has to be cleared first.
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const Tap& t : down[y]) {
            const float* line = rows.data() + t.source * row_len;
            for (std::size_t i = 0; i < row_len; ++i) sum[i] += t.weight * line[i];
        }
        // Rounded to the nearest value and held within the sample's range, since converting a
        // float outside it is undefined.
        for (std::size_t i = 0; i < row_len; ++i)
            dst[y * row_len + i] = static_cast<Sample>(std::clamp(std::round(sum[i]), 0.0f, k_max));
    }
    return scaled;
}

// Goes by content, so the file's extension plays no part. The signature has no zero byte, so the
// plain literal compares in full.
bool is_png(std::string_view bytes) { return bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }
bool is_jpeg(std::string_view bytes) { return bytes.size() >= 3 && bytes.substr(0, 3) == "\xff\xd8\xff"; }

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// At most `limit` bytes of a regular file.
std::string read_icon_file(const std::filesystem::path& path, std::size_t limit) {
    try {
        return support::read_regular_file(path, limit);
    } catch (const support::NotRegularFile&) {
        // Reads the same as the refusal of a file that is neither PNG nor JPEG; other read errors
        // carry the system's own message.
        fail("Choose a PNG or JPEG image");
    } catch (const std::system_error& e) {
        fail(system_text(e.code().value()));
    }
}

}  // namespace

// Returns one to four channels of 8 or 16 bits. Without limits, as for the embedded strips, those
// built into libpng still apply.
Pixels decode_png(std::string_view bytes, const std::optional<DecodeLimits>& limits) {
    auto state = std::make_unique<PngDecode>();
    state->input.bytes = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state->input, png_fail, png_keep_warning);
    if (png == nullptr) fail("out of memory");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fail("out of memory");
    }
    // The libpng errors raised below come back here. The structures are freed before the throw, as
    // nothing else owns them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // The warning replaces the error for this one message alone; next to another error it
        // could be an unrelated remark from earlier in the file.
        const bool limit = state->input.error == "Invalid IHDR data" && !state->input.warning.empty();
        fail(limit ? state->input.warning : state->input.error);
    }
    png_set_read_fn(png, &state->input, png_read_memory);
    // Set before png_read_info, which reads the header and refuses a picture with sides that are
    // too long.
    if (limits) {
        png_set_user_limits(png, limits->max_width, limits->max_height);
        png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(limits->max_bytes));
    }
    png_read_info(png, info);
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Palettes and grey below 8 bits become 8-bit samples, a transparent
    // colour an alpha channel; the rest stays as the file has it.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // The scaler reads these samples as native 16-bit numbers.
    if (depth == 16 && k_little_endian) png_set_swap(png);
    // Lets png_read_image put the passes of an interlaced file together; it has to be asked for
    // before the transformations are settled in the next call.
    png_set_interlace_handling(png);
    // After this call the info describes the converted picture, so the values read below match
    // what is written to the buffer: a palette with transparency counts as four channels of 8
    // bits.
    png_read_update_info(png, info);

    Pixels& image = state->image;
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.channels = png_get_channels(png, info);
    image.depth = png_get_bit_depth(png, info);
    const std::uint64_t buffer = static_cast<std::uint64_t>(image.row_bytes()) * image.height;
    // Measured after the conversions, since they can enlarge a picture: 1024 x 1024 pixels of a
    // 1-bit palette take 128 KB packed but 3 MB as RGB. Raised through png_error so that the
    // cleanup above runs.
    if (limits && buffer > limits->max_bytes) png_error(png, "Memory limit exceeded");
    image.data.resize(buffer);
    state->rows.resize(static_cast<std::size_t>(image.height));
    // The rows point into the pixel buffer, which must not be resized from here on.
    for (std::size_t y = 0; y < state->rows.size(); ++y) state->rows[y] = image.data.data() + y * image.row_bytes();
    png_read_image(png, state->rows.data());
    // Reads on to the end marker, so a file cut off after its last row of pixels fails too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(state->image);
}

// Returns 8-bit grey or RGB. CMYK pictures are converted at the end, after the decompressor is
// gone.
Pixels decode_jpeg(std::string_view bytes, const DecodeLimits& limits) {
    auto state = std::make_unique<JpegDecode>();
    jpeg_decompress_struct* info = &state->info;
    info->err = jpeg_std_error(&state->failure.manager);
    // Set after jpeg_std_error, which fills the whole table with its defaults.
    state->failure.manager.error_exit = jpeg_fail;
    state->failure.manager.emit_message = jpeg_ignore_message;
    if (setjmp(state->failure.jump)) {
        if (state->created) jpeg_destroy_decompress(info);
        fail(state->failure.own_message.empty() ? std::string(state->failure.message) : state->failure.own_message);
    }
    jpeg_create_decompress(info);
    state->created = true;
    // The memory manager exists once the decompressor is created, so the limit cannot be set
    // earlier.
    info->mem->max_memory_to_use = static_cast<long>(limits.max_bytes);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(info, TRUE);
    // The header alone gives the sides, so an oversized picture is refused before a pixel buffer
    // is made. The message is set first, then the jump leads to the shared cleanup.
    if (info->image_width > limits.max_width || info->image_height > limits.max_height) {
        state->failure.own_message = "Image size " + std::to_string(info->image_width) + " x " +
                                     std::to_string(info->image_height) + " exceeds the limit of " +
                                     std::to_string(limits.max_width) + " x " + std::to_string(limits.max_height);
        std::longjmp(state->failure.jump, 1);
    }
    // A progressive file is decoded from a buffer of every DCT coefficient of
    // the image, which libjpeg cannot spill to disk: that buffer comes on top
    // of the limit, bounded by the sides checked above.
    if (jpeg_has_multiple_scans(info)) {
        std::uint64_t coefficients = 0;
        for (int c = 0; c < info->num_components; ++c) {
            const jpeg_component_info& component = info->comp_info[c];
            // The sampling factors leave room for libjpeg rounding the block counts up to a
            // multiple of them. A component of 128 x 128 blocks with factors of 1 counts as 129 *
            // 129 * 64 * 2 = 2,130,048 bytes.
            coefficients += static_cast<std::uint64_t>(component.width_in_blocks + component.h_samp_factor) *
                            (component.height_in_blocks + component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
        }
        info->mem->max_memory_to_use = static_cast<long>(limits.max_bytes + coefficients);
    }
    switch (info->jpeg_color_space) {
        case JCS_GRAYSCALE: info->out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK:
            // libjpeg converts YCCK to CMYK but neither of them to RGB, so both kinds are taken as
            // CMYK and go through cmyk_to_rgb.
            info->out_color_space = JCS_CMYK;
            state->cmyk = true;
            break;
        default: info->out_color_space = JCS_RGB; break;
    }
    jpeg_start_decompress(info);
    Pixels& image = state->image;
    image.width = static_cast<int>(info->output_width);
    image.height = static_cast<int>(info->output_height);
    image.channels = info->output_components;
    image.depth = 8;
    const std::uint64_t buffer = static_cast<std::uint64_t>(image.row_bytes()) * image.height;
    // Sides within their limits can still multiply to more bytes than allowed, so the product is
    // checked as well.
    if (buffer > limits.max_bytes) {
        state->failure.own_message = "Memory limit exceeded";
        std::longjmp(state->failure.jump, 1);
    }
    image.data.resize(buffer);
    while (info->output_scanline < info->output_height) {
        // jpeg_read_scanlines moves output_scanline on, which picks the next row and ends the
        // loop.
        JSAMPROW row = image.data.data() + static_cast<std::size_t>(info->output_scanline) * image.row_bytes();
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    state->created = false;
    if (state->cmyk) cmyk_to_rgb(image);
    return std::move(state->image);
}

std::string encode_png(const Pixels& image) {
    // Indexed by the channel count; slot 0 is a filler, as a count below 1 is refused before the
    // table is used.
    static constexpr int k_colour[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    // The data size has to match exactly, because the row pointers below are computed from width
    // and height alone and a short buffer would be read past its end.
    if (image.channels < 1 || image.channels > 4 || (image.depth != 8 && image.depth != 16) || image.width <= 0 ||
        image.height <= 0 || image.data.size() != image.row_bytes() * image.height)
        fail("cannot encode an image of this format");
    auto state = std::make_unique<PngEncode>();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state.get(), png_encode_fail, png_ignore_warning);
    if (png == nullptr) fail("out of memory");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        fail("out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fail(state->error);
    }
    png_set_write_fn(png, state.get(), png_write_memory, png_flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), image.depth,
                 k_colour[image.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Has to follow png_write_info: until the header is written libpng does not know the depth is
    // 16 and ignores the request.
    if (image.depth == 16 && k_little_endian) png_set_swap(png);
    state->rows.resize(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < state->rows.size(); ++y) state->rows[y] = image.data.data() + y * image.row_bytes();
    // The cast satisfies libpng's signature; it copies each row before transforming it, so the
    // caller's image stays unchanged.
    png_write_image(png, const_cast<png_bytepp>(state->rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(state->out);
}

// The smaller ratio makes both sides fit and keeps the proportions; small pictures grow. For a box
// of 100, 50 x 25 becomes 100 x 50, and 1000 x 3 becomes 100 x 1, as a side that rounds to 0 is
// raised to 1. Width and height must be positive.
std::pair<int, int> fit_in_box(int width, int height, int box) {
    const double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
    return {std::max(1, static_cast<int>(std::lround(width * ratio))),
            std::max(1, static_cast<int>(std::lround(height * ratio)))};
}

Pixels scale_box(const Pixels& image, int width, int height) {
    if (image.width == width && image.height == height) return image;
    return image.depth == 16 ? scale_samples<std::uint16_t>(image, width, height)
                             : scale_samples<std::uint8_t>(image, width, height);
}

std::string load_custom_dock_icon(const std::filesystem::path& path) {
    // One byte past the limit tells a file that is too large from one that fits.
    const std::string bytes = read_icon_file(path, k_max_icon_file_bytes + 1);
    if (bytes.size() > k_max_icon_file_bytes) fail("Icon must be at most 4 MB");
    Pixels image;
    if (is_png(bytes)) {
        image = decode_png(bytes, k_custom_icon_limits);
    } else if (is_jpeg(bytes)) {
        image = decode_jpeg(bytes, k_custom_icon_limits);
    } else {
        fail("Choose a PNG or JPEG image");
    }
    // Scaling keeps channels and depth, so a 16-bit PNG is stored with 16 bits; a JPEG is stored
    // as PNG too.
    const auto [width, height] = fit_in_box(image.width, image.height, k_icon_box);
    return support::base64_encode(encode_png(scale_box(image, width, height)));
}

platform::IconImage to_icon_image(const Pixels& image) {
    platform::IconImage icon{image.width, image.height, {}};
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    icon.rgba.resize(count * 4);
    const std::size_t bytes = static_cast<std::size_t>(image.depth / 8);
    // Gives one sample as 8 bits. Of a 16-bit sample the high byte is kept, so 0x80FF becomes
    // 0x80; memcpy reads it without a cast to another pointer type.
    auto sample = [&](std::size_t pixel, int c) -> std::uint8_t {
        const std::uint8_t* p = image.data.data() + (pixel * image.channels + c) * bytes;
        if (bytes == 1) return *p;
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<std::uint8_t>(v >> 8);
    };
    // One or two channels mean grey, whose single value fills red, green and blue. An even count
    // means the last channel is alpha; otherwise the pixel is opaque.
    const bool grey = image.channels <= 2;
    const bool alpha = image.channels == 2 || image.channels == 4;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) icon.rgba[i * 4 + c] = sample(i, grey ? 0 : c);
        icon.rgba[i * 4 + 3] = alpha ? sample(i, image.channels - 1) : 255;
    }
    return icon;
}

platform::IconImage make_dock_icon_image(std::string_view bytes) {
    try {
        if (is_png(bytes)) return to_icon_image(decode_png(bytes, k_custom_icon_limits));
        if (is_jpeg(bytes)) return to_icon_image(decode_jpeg(bytes, k_custom_icon_limits));
    } catch (const std::exception&) {
        // Any fault of the picture reads the same to the caller.
    }
    // Reached by a picture that fails to decode and by bytes of neither format. It stands outside
    // the try, so its own exception is not swallowed there.
    fail("Cannot load Dock icon");
}

}  // namespace vorn::dock_preferences
