/* The PDF engine plug-in's C interface. The app loads libvorn-pdf-engine.so at
 * run time and resolves these functions by name; it serialises every call
 * with one lock, so the plug-in keeps no lock of its own. */
#ifndef VORN_PDF_ENGINE_API_H
#define VORN_PDF_ENGINE_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vorn_pdf_document vorn_pdf_document;

enum vorn_pdf_result {
    VORN_PDF_OK = 0,
    VORN_PDF_NO_PAGE = 1,  /* the page does not exist or cannot be loaded */
    VORN_PDF_REFUSED = 2,  /* the page's size is not positive and finite */
    VORN_PDF_FAILED = 3,   /* the render or the PNG encoding failed */
    VORN_PDF_TOO_TALL = 4, /* the page is more than 4 times as tall as it is wide */
};

/* Opens a document over `bytes`, which must stay alive and unchanged until
 * vorn_pdf_close. Null on failure, with the reason written to `error`
 * (NUL-terminated, cut to `error_size`): the engine's last message, or
 * "password required" for a locked document. */
vorn_pdf_document* vorn_pdf_open(const char* bytes, size_t size, char* error, size_t error_size);
void vorn_pdf_close(vorn_pdf_document* document);
int vorn_pdf_page_count(vorn_pdf_document* document);

/* The page's text in UTF-8 without the engine's trailing form feed, in a
 * buffer to release with vorn_pdf_free; an empty text means no text layer. */
int vorn_pdf_page_text(vorn_pdf_document* document, int index, char** text, size_t* size);

/* Flags of vorn_pdf_render_png. */
enum vorn_pdf_png_flags {
    VORN_PDF_PNG_SMALL = 0, /* the encoder's best compression: the smallest file */
    VORN_PDF_PNG_FAST = 1,  /* quicker, several times larger: for small images */
};

/* Renders the page `width` pixels wide (the height in the page's own
 * proportions) on white paper and encodes it as an RGBA PNG, in a buffer to
 * release with vorn_pdf_free. `error` says why a page was refused or failed. */
int vorn_pdf_render_png(vorn_pdf_document* document, int index, int width, int flags, unsigned char** png,
                        size_t* size, char* error, size_t error_size);

void vorn_pdf_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif
