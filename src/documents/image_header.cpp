/*
 * Finds an image's format and pixel size from its header bytes and refuses what is damaged or too
 * large. read_image_header picks a parser by signature, the parser locates the two sides, and
 * `sized` rejects a zero; check_import_image then applies the limits. The byte helpers do no
 * bounds checks, so each parser must compare lengths before it reads.
 */
#include "documents/image_header.hpp"

#include "core/command_error.hpp"

namespace vorn::documents {
namespace {

// Plain char may be signed: without the cast, 0xFF could widen to 0xFFFFFFFF and spoil the shifts
// built on this.
std::uint32_t byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

std::uint32_t big_endian_16(std::string_view b, std::size_t i) { return (byte_at(b, i) << 8) | byte_at(b, i + 1); }

std::uint32_t big_endian_32(std::string_view b, std::size_t i) {
    return (big_endian_16(b, i) << 16) | big_endian_16(b, i + 2);
}

// Goes from the last byte to the first: 34 12 with a count of 2 gives 0x1234. A count above 4
// would overflow the result.
std::uint32_t little_endian(std::string_view b, std::size_t i, int count) {
    std::uint32_t value = 0;
    for (int k = count - 1; k >= 0; --k) value = (value << 8) | byte_at(b, i + static_cast<std::size_t>(k));
    return value;
}

std::optional<ImageHeader> sized(ImageFormat format, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return ImageHeader{format, width, height};
}

// The signature, then the IHDR chunk first, as PNG requires.
std::optional<ImageHeader> read_png(std::string_view b) {
    // The width sits at offset 16 and the height at 20, four bytes each, hence the 24.
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
    return sized(ImageFormat::png, big_endian_32(b, 16), big_endian_32(b, 20));
}

// Walks the marker segments up to the first start-of-frame, which holds the size.
std::optional<ImageHeader> read_jpeg(std::string_view b) {
    std::size_t i = 2;
    while (i < b.size()) {
        if (byte_at(b, i) != 0xFF) return std::nullopt;
        while (i < b.size() && byte_at(b, i) == 0xFF) ++i;  // fill bytes
        if (i >= b.size()) return std::nullopt;
        const std::uint32_t marker = byte_at(b, i++);
        // Markers without a segment: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        // The image data or its end before any frame: no size was declared.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (i + 2 > b.size()) return std::nullopt;
        const std::uint32_t length = big_endian_16(b, i);
        if (length < 2) return std::nullopt;
        // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // From i: two length bytes, one of precision, two of height, two of width, so 7 in
            // all. Height is stored first, which is why the offsets below run backwards.
            if (length < 7 || i + 7 > b.size()) return std::nullopt;
            return sized(ImageFormat::jpeg, big_endian_16(b, i + 5), big_endian_16(b, i + 3));
        }
        // The length includes its own two bytes, so with i at 4 and a length of 16 the next marker
        // is at 20. A length past the end stops the loop, and no size is returned.
        i += length;
    }
    return std::nullopt;
}

// RIFF, then the first chunk: lossy (VP8), lossless (VP8L) or extended (VP8X).
std::optional<ImageHeader> read_webp(std::string_view b) {
    if (b.size() < 16 || b.substr(8, 4) != "WEBP") return std::nullopt;
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8 ") {
        if (b.size() < 30 || b.substr(23, 3) != "\x9D\x01\x2A") return std::nullopt;
        // Only the low 14 bits are the size; the top two of each field are a scaling hint.
        return sized(ImageFormat::webp, little_endian(b, 26, 2) & 0x3FFF, little_endian(b, 28, 2) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        if (b.size() < 25 || byte_at(b, 20) != 0x2F) return std::nullopt;
        const std::uint32_t bits = little_endian(b, 21, 4);
        // Each side is stored less one in 14 bits: 100 by 50 is 99 | (49 << 14), or 802915.
        return sized(ImageFormat::webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X") {
        if (b.size() < 30) return std::nullopt;
        return sized(ImageFormat::webp, little_endian(b, 24, 3) + 1, little_endian(b, 27, 3) + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageHeader> read_image_header(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return read_png(bytes);
    if (bytes.starts_with("\xFF\xD8")) return read_jpeg(bytes);
    if (bytes.starts_with("RIFF")) return read_webp(bytes);
    return std::nullopt;
}

void check_import_image(std::string_view bytes) {
    const auto header = read_image_header(bytes);
    if (!header) throw CommandError(k_not_an_image);
    // Widened before multiplying, since 65536 by 65536 would wrap to 0 in 32 bits. The pixel limit
    // is needed besides the sides: 16384 by 16384 passes both side tests but has 268,435,456
    // pixels.
    const std::uint64_t pixels = std::uint64_t{header->width} * header->height;
    if (header->width > k_max_image_side || header->height > k_max_image_side || pixels > k_max_image_pixels)
        throw CommandError(k_image_too_large);
}

}  // namespace vorn::documents
