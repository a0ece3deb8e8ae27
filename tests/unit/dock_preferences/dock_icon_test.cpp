/*
 * Checks how a picture file becomes a custom Dock icon: which files are refused and with what
 * text, how the picture is scaled into a 512 box, and how PNG or JPEG bytes become RGBA window
 * icons. The helpers build the input in memory, with jpeg_of encoding through libjpeg and
 * png_claiming forging a PNG header. The load helper runs the whole path from file to base64 text
 * and decodes the result again, so the tests can compare sizes and channels. The base64 functions
 * that carry the icon are tested last.
 */
#include "dock_preferences/dock_icon.hpp"

#include "core/command_error.hpp"
#include "dock_fixture.hpp"
#include "support/base64.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <jpeglib.h>
#include <zlib.h>

namespace vorn::dock_preferences {
namespace {

using namespace testing;

// A baseline JPEG of a solid grey or RGB picture, or a progressive 4:4:4 one.
std::string jpeg_of(int width, int height, int channels, bool progressive = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0, libjpeg allocates the buffer itself and enlarges it as
    // needed. The caller owns the final buffer.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the colour space and component count set above, and must come before the progressive
    // settings, because it would overwrite them.
    jpeg_set_defaults(&info);
    if (progressive) {
        // Full-resolution colour, the largest coefficient buffer for its size.
        jpeg_simple_progression(&info);
        // The defaults store colour at half resolution each way. Factors of 1 for each component
        // keep it at full size, which is 4:4:4.
        for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    // One row is enough, since the picture is solid: the loop writes the same row until
    // next_scanline reaches the height.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * channels, 120);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    // Flushes the last bytes and sets out and size to their final values, so the copy below must
    // come after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    // The buffer came from malloc inside libjpeg, and destroying the compressor does not release
    // it.
    std::free(out);
    return bytes;
}

// A 1 x 1 PNG of the given format whose header claims another size: the
// decoder's limits act on the header, before any pixel is read.
std::string png_claiming(std::uint32_t width, std::uint32_t height, int channels, int depth) {
    // The pixel data remains that of a 1 x 1 picture, so the result suits only cases where the
    // header itself is refused.
    std::string png = encode_png(solid(1, 1, channels, depth));
    auto put = [&](std::size_t at, std::uint32_t v) {
        // PNG numbers are big-endian: i = 0 shifts by 24 and writes the top byte, i = 3 shifts by
        // 0 and writes the lowest. For 4097 the bytes are 0, 0, 16, 1.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(16, width);  // IHDR's data starts after the signature, length and type
    put(20, height);
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12. It
    // therefore sits at 12 + 17 = 29. Without a new one the reader would complain of a bad
    // checksum instead of the size.
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    put(29, static_cast<std::uint32_t>(crc));
    return png;
}

// What load_custom_dock_icon stored, decoded again; or the error text.
struct Loaded {
    std::optional<Pixels> image;
    std::string error;
};

// Turns a CommandError into text, so one table can hold accepted and refused files. Other
// exception types pass through and fail the test.
Loaded load(const std::filesystem::path& path) {
    try {
        // No size or memory expectation is set here: the picture being decoded is the one already
        // scaled for storage.
        return {decode_png(support::base64_decode(load_custom_dock_icon(path)), std::nullopt), {}};
    } catch (const CommandError& e) {
        return {std::nullopt, e.what()};
    }
}

TEST(CustomDockIcon, FilesCheckedByTheirContentAndSize) {
    TempDir dir;
    const std::string small_png = encode_png(solid(100, 50, 4));
    // Grows the small PNG to an exact file size without changing its picture, so only the size
    // check can tell the two padded cases apart. 4 MiB is 4 x 1024 x 1024 = 4,194,304 bytes, and
    // that size is still accepted.
    auto padded = [&](std::size_t size) {
        std::string bytes = small_png;
        bytes.resize(size, '\0');  // libpng stops reading at the end chunk
        return bytes;
    };
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        std::string error;  // empty: accepted
        int width = 0, height = 0, channels = 0;
    };
    // Several names disagree with their content on purpose: the PNG named .jpg passes and the GIF
    // named .png fails, so the extension decides nothing. Accepted pictures are scaled until the
    // longer side is 512, up or down, and keep their channel count. For example, 300 x 600 becomes
    // 256 x 512, and 4096 x 1 becomes 512 x 1, as a side does not drop to 0.
    const std::vector<Case> cases{
        {"exactly 4 MiB", "big.png", padded(4'194'304), "", 512, 256, 4},
        {"one byte more", "bigger.png", padded(4'194'305), "Icon must be at most 4 MB"},
        {"a GIF named .png", "anim.png", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "Choose a PNG or JPEG image"},
        {"a PNG named .jpg", "photo.jpg", small_png, "", 512, 256, 4},
        {"an empty file", "empty.png", "", "Choose a PNG or JPEG image"},
        {"text", "notes.png", "hello", "Choose a PNG or JPEG image"},
        {"wider than 4096", "wide.png", encode_png(solid(4097, 1, 1)), "Image width exceeds user limit in IHDR"},
        {"taller than 4096", "tall.png", png_claiming(1, 4097, 1, 8), "Image height exceeds user limit in IHDR"},
        // 128 MiB of 16-bit RGBA pixels: over the 80 MiB, though within the sides.
        {"16-bit RGBA 4096 x 4096", "huge.png", png_claiming(4096, 4096, 4, 16), "Memory limit exceeded"},
        {"100 x 50", "a.png", encode_png(solid(100, 50, 3)), "", 512, 256, 3},
        {"4096 x 1", "line.png", encode_png(solid(4096, 1, 2)), "", 512, 1, 2},
        {"grey JPEG stays grey", "grey.jpg", jpeg_of(64, 32, 1), "", 512, 256, 1},
        {"colour JPEG", "colour.jpeg", jpeg_of(300, 600, 3), "", 256, 512, 3},
        {"progressive 4000 x 4000 JPEG", "progressive.jpg", jpeg_of(4000, 4000, 3, true), "", 512, 512, 3},
        {"progressive JPEG wider than 4096", "wide.jpg", jpeg_of(4097, 8, 3, true),
         "Image size 4097 x 8 exceeds the limit of 4096 x 4096"},
        {"16-bit PNG keeps its depth", "deep.png", encode_png(solid(10, 10, 4, 16)), "", 512, 512, 4},
        {"a truncated PNG", "cut.png", small_png.substr(0, 40), "unexpected end of PNG data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.path / c.file, c.bytes);
        const Loaded got = load(dir.path / c.file);
        EXPECT_EQ(got.error, c.error);
        // A refused file has no picture, so the size checks below apply to accepted ones only.
        if (!c.error.empty()) continue;
        ASSERT_TRUE(got.image);
        EXPECT_EQ(got.image->width, c.width);
        EXPECT_EQ(got.image->height, c.height);
        EXPECT_EQ(got.image->channels, c.channels);
    }
}

TEST(CustomDockIcon, OnlyRegularFilesAreRead) {
    TempDir dir;
    // A FIFO with no writer would hang a blocking open; it is refused at once.
    const auto fifo = dir.path / "icon.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(load(fifo).error, "Choose a PNG or JPEG image");
    // A folder exists and has a name, so only a check of the file's type can refuse it with this
    // text.
    EXPECT_EQ(load(dir.path).error, "Choose a PNG or JPEG image");
    // This device has no end, so reading it whole would not finish.
    EXPECT_EQ(load("/dev/zero").error, "Choose a PNG or JPEG image");
    // A missing file reports the system's own error text, not the one about the format.
    EXPECT_EQ(load(dir.path / "missing.png").error, "No such file or directory");
}

TEST(CustomDockIcon, TheBoxScaleAveragesAndFitsTheBox) {
    struct Case {
        int width, height, fit_width, fit_height;
    };
    // The shorter side is rounded and kept at 1 or more. For 3000 x 1000 it is 1000 x 512 / 3000 =
    // 170.67, so 171; for 4096 x 1 it is 0.125, so 1.
    for (const Case c : {Case{100, 50, 512, 256}, Case{4096, 1, 512, 1}, Case{1, 4096, 1, 512}, Case{512, 512, 512, 512},
                         Case{3000, 1000, 512, 171}, Case{1, 1, 512, 512}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(fit_in_box(c.width, c.height, 512), std::make_pair(c.fit_width, c.fit_height));
    }
    // Two columns, black and white, averaged into one grey pixel.
    Pixels stripes{2, 1, 1, 8, {0, 255}};
    // The average is 127.5, which must round up to 128.
    EXPECT_EQ(scale_box(stripes, 1, 1).data, (std::vector<std::uint8_t>{128}));
    Pixels wide{4, 1, 1, 8, {0, 100, 200, 40}};
    // Each new pixel averages two old ones: (0 + 100) / 2 = 50 and (200 + 40) / 2 = 120.
    EXPECT_EQ(scale_box(wide, 2, 1).data, (std::vector<std::uint8_t>{50, 120}));
    // Enlarging repeats pixels and does not blend neighbours, so no new values appear.
    EXPECT_EQ(scale_box(wide, 8, 1).data, (std::vector<std::uint8_t>{0, 0, 100, 100, 200, 200, 40, 40}));
}

TEST(CustomDockIcon, WindowIconsFromPngAndJpegBytes) {
    const platform::IconImage grey = make_dock_icon_image(jpeg_of(4, 2, 1));
    // The picture keeps its own size here, unlike a loaded custom icon, which would be enlarged to
    // 512. RGBA takes 4 x 2 x 4 = 32 bytes.
    EXPECT_EQ(grey.width, 4);
    EXPECT_EQ(grey.rgba.size(), 4u * 2 * 4);
    // A JPEG has no alpha, so the fourth byte is filled in as opaque.
    EXPECT_EQ(grey.rgba[3], 255);
    EXPECT_EQ(grey.rgba[0], grey.rgba[1]);
    const platform::IconImage rgba = make_dock_icon_image(encode_png(Pixels{1, 1, 2, 8, {10, 20}}));
    // Two channels are grey and alpha: the grey 10 is copied to red, green and blue, and 20
    // remains the alpha.
    EXPECT_EQ(rgba.rgba, (std::vector<std::uint8_t>{10, 10, 10, 20}));
    // Empty, foreign and cut-off bytes all give one general text, while loading from a file names
    // the exact reason.
    for (const std::string& bad : {std::string(), std::string("GIF89a"), encode_png(solid(2, 2, 3)).substr(0, 30)}) {
        try {
            make_dock_icon_image(bad);
            ADD_FAILURE() << "accepted";
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), "Cannot load Dock icon");
        }
    }
}

TEST(CustomDockIcon, Base64RoundTripAndItsFaults) {
    // Lengths 0 to 3 cover each kind of padding: "a" ends in two equals signs, "ab" in one and
    // "abc" in none. The last string is built with its length because it starts with a zero byte.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                    std::string("\x00\xff\x10\x80", 4)})
        EXPECT_EQ(support::base64_decode(support::base64_encode(bytes)), bytes);
    auto fault = [](const std::string& text) {
        try {
            support::base64_decode(text);
            return std::string("accepted");
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
    };
    // Three characters are not a multiple of four. The other faulty texts have a valid length, so
    // they reach the later checks.
    EXPECT_EQ(fault("abc"), "Invalid input length");
    EXPECT_EQ(fault("ab!d"), "Invalid symbol 33, offset 2.");
    EXPECT_EQ(fault("a=bc"), "Invalid padding");
    // Padding may close only the last group of four, so two padded texts joined together are
    // refused.
    EXPECT_EQ(fault("ab==cd=="), "Invalid padding");
}

}  // namespace
}  // namespace vorn::dock_preferences
