// The PDF engine plug-in over poppler-cpp, PNG by libpng. Callers serialise
// every call (see pdf_engine_api.h), which also guards the last error message.
#include "pdf_engine_api.h"

#include <png.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The handle C callers hold without seeing inside it. It owns the poppler document, so deleting
// the handle destroys the document too, and the handle must outlive every page call made through
// it.
struct vorn_pdf_document {
    std::unique_ptr<poppler::document> document;
};

namespace {

std::string g_last_message;  // the engine's last error message, for the open failure

// Each new message replaces the one before, so after a failed load only the last one is left for
// vorn_pdf_open to report.
void remember_message(const std::string& message, void*) { g_last_message = message; }

void write_error(char* error, size_t error_size, const std::string& text) {
    // Must come first: with a size of 0, the error_size - 1 below would wrap to a huge value.
    if (error == nullptr || error_size == 0) return;
    // Keeps one byte for the terminator: with error_size 8 and a text of 20 bytes, 7 bytes are
    // copied and the NUL goes to index 7.
    const size_t n = text.size() < error_size - 1 ? text.size() : error_size - 1;
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

// Uses malloc because vorn_pdf_free releases the buffer with free. The size is in bytes. An empty
// input still allocates one byte, so null means out of memory and nothing else.
template <class T>
T* copy_out(const void* data, size_t size) {
    auto* out = static_cast<T*>(std::malloc(size == 0 ? 1 : size));
    if (out != nullptr && size > 0) std::memcpy(out, data, size);
    return out;
}

// ARGB32 as poppler lays it out in memory (B, G, R, A on this little-endian
// machine), row by row with its own stride, into tightly packed RGBA.
std::vector<unsigned char> rgba_of(const poppler::image& image) {
    const int w = image.width();
    const int h = image.height();
    const int stride = image.bytes_per_row();
    const auto* src = reinterpret_cast<const unsigned char*>(image.const_data());
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        // Rows start a stride apart, which may be more than 4 * w bytes. Widening before the
        // multiplication keeps large images from overflowing int.
        const unsigned char* row = src + static_cast<size_t>(y) * static_cast<size_t>(stride);
        unsigned char* out = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        for (int x = 0; x < w; ++x) {
            out[4 * x + 0] = row[4 * x + 2];
            out[4 * x + 1] = row[4 * x + 1];
            out[4 * x + 2] = row[4 * x + 0];
            out[4 * x + 3] = row[4 * x + 3];
        }
    }
    return rgba;
}

bool encode_png(const std::vector<unsigned char>& rgba, int w, int h, bool fast, std::vector<unsigned char>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    if (fast) image.flags = PNG_IMAGE_FLAG_FAST;
    // One pass into a buffer of the largest size the encoder may need: asking
    // for the size first would compress the image twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    png.resize(size);
    // On entry size is the buffer's capacity, on return the bytes written, which the resize below
    // cuts to. A row stride of 0 tells libpng that the rows are tightly packed, as rgba_of makes
    // them.
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return false;
    png.resize(size);
    return true;
}

}  // namespace

extern "C" {

vorn_pdf_document* vorn_pdf_open(const char* bytes, size_t size, char* error, size_t error_size) {
    try {
        poppler::set_debug_error_function(remember_message, nullptr);
        // Cleared before the load so that a message from an earlier document is not reported for
        // this one.
        g_last_message.clear();
        // Poppler takes the length as an int, so a larger size would not survive the cast below.
        if (size > static_cast<size_t>(INT32_MAX)) {
            write_error(error, error_size, "the file is too large");
            return nullptr;
        }
        std::unique_ptr<poppler::document> document(
            poppler::document::load_from_raw_data(bytes, static_cast<int>(size)));
        if (!document) {
            write_error(error, error_size, g_last_message.empty() ? "not a PDF document" : g_last_message);
            return nullptr;
        }
        if (document->is_locked()) {
            write_error(error, error_size, "password required");
            return nullptr;
        }
        // Ownership passes to the caller, who gives it back through vorn_pdf_close.
        return new vorn_pdf_document{std::move(document)};
    } catch (const std::exception& e) {
        write_error(error, error_size, e.what());
        return nullptr;
    }
}

void vorn_pdf_close(vorn_pdf_document* document) { delete document; }

int vorn_pdf_page_count(vorn_pdf_document* document) { return document->document->pages(); }

// The outputs are reset first, so any result but OK leaves null and 0. The text has no NUL
// terminator: callers must go by the size.
int vorn_pdf_page_text(vorn_pdf_document* document, int index, char** text, size_t* size) {
    *text = nullptr;
    *size = 0;
    try {
        std::unique_ptr<poppler::page> page(document->document->create_page(index));
        if (!page) return VORN_PDF_NO_PAGE;
        poppler::byte_array utf8 = page->text().to_utf8();
        // poppler ends the page with a form feed after the last line's own line feed.
        while (!utf8.empty() && utf8.back() == '\f') utf8.pop_back();
        // Removes one line feed only, so blank lines at the end of the page survive: "a\n\n\f"
        // becomes "a\n".
        if (!utf8.empty() && utf8.back() == '\n') utf8.pop_back();
        *text = copy_out<char>(utf8.data(), utf8.size());
        if (*text == nullptr) return VORN_PDF_FAILED;
        *size = utf8.size();
        return VORN_PDF_OK;
    } catch (const std::exception&) {
        return VORN_PDF_FAILED;
    }
}

int vorn_pdf_render_png(vorn_pdf_document* document, int index, int width, int flags, unsigned char** png,
                        size_t* size, char* error, size_t error_size) {
    *png = nullptr;
    *size = 0;
    try {
        std::unique_ptr<poppler::page> page(document->document->create_page(index));
        if (!page) return VORN_PDF_NO_PAGE;
        const poppler::rectf box = page->page_rect();
        const double w = box.width();
        const double h = box.height();
        // Runs before any arithmetic on the size, since w is a divisor below.
        if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) {
            write_error(error, error_size, "the page has no positive size");
            return VORN_PDF_REFUSED;
        }
        // Bounds the bitmap before it is allocated: at width 1000 the height is at most about 4000
        // pixels. A ratio of exactly 4 passes.
        if (h > 4 * w) {
            write_error(error, error_size, "the page is more than 4 times as tall as it is wide");
            return VORN_PDF_TOO_TALL;
        }
        // A page of 612 x 792 points at width 1000 gives 1294.1, so 1294 rows, drawn at about
        // 117.6 dpi.
        const int height = static_cast<int>(std::lround(h * width / w));
        // A page of 3000 x 1 points at width 1000 rounds to 0 rows.
        if (height < 1) {
            write_error(error, error_size, "the page is too flat to draw");
            return VORN_PDF_REFUSED;
        }
        // The resolution that makes the page exactly `width` pixels wide, in both directions.
        const double dpi = 72.0 * width / w;
        poppler::page_renderer renderer;
        renderer.set_paper_color(0xffffffff);
        // rgba_of relies on this format: it reads four bytes per pixel in that order.
        renderer.set_image_format(poppler::image::format_argb32);
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        const poppler::image image = renderer.render_page(page.get(), dpi, dpi, 0, 0, width, height);
        // rgba_of sizes its buffer from the image, while encode_png reads width x height pixels.
        // Without this check a smaller image would make the encoder read past the buffer.
        if (!image.is_valid() || image.width() != width || image.height() != height) {
            write_error(error, error_size, "the page could not be drawn");
            return VORN_PDF_FAILED;
        }
        std::vector<unsigned char> encoded;
        if (!encode_png(rgba_of(image), width, height, (flags & VORN_PDF_PNG_FAST) != 0, encoded)) {
            write_error(error, error_size, "the page image could not be encoded");
            return VORN_PDF_FAILED;
        }
        *png = copy_out<unsigned char>(encoded.data(), encoded.size());
        if (*png == nullptr) return VORN_PDF_FAILED;
        *size = encoded.size();
        return VORN_PDF_OK;
    } catch (const std::exception& e) {
        // Exceptions stop here because they must not cross the C interface.
        write_error(error, error_size, e.what());
        return VORN_PDF_FAILED;
    }
}

void vorn_pdf_free(void* buffer) { std::free(buffer); }

}  // extern "C"
