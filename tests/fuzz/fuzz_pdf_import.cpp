// The PDF import's engine calls on any bytes: open, the text of every page,
// the first page's thumbnail and a scan-size image of the second.
#include "pdf_engine_api.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char error[256];
    vorn_pdf_document* document = vorn_pdf_open(reinterpret_cast<const char*>(data), size, error, sizeof error);
    if (document == nullptr) return 0;
    const int pages = vorn_pdf_page_count(document);
    for (int i = 0; i < pages && i < 50; ++i) {
        char* text = nullptr;
        std::size_t length = 0;
        const int result = vorn_pdf_page_text(document, i, &text, &length);
        vorn_pdf_free(text);
        if (result == VORN_PDF_NO_PAGE) break;
    }
    for (int i = 0; i < pages && i < 2; ++i) {
        unsigned char* png = nullptr;
        std::size_t length = 0;
        vorn_pdf_render_png(document, i, i == 0 ? 240 : 600, i == 0 ? VORN_PDF_PNG_FAST : VORN_PDF_PNG_SMALL, &png,
                            &length, error, sizeof error);
        vorn_pdf_free(png);
    }
    vorn_pdf_close(document);
    return 0;
}
