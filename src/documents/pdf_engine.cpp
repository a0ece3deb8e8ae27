#include "documents/pdf_engine.hpp"

#include "documents/unicode_text.hpp"
#include "core/command_error.hpp"
#include "support/log.hpp"
#include "support/system.hpp"

#include "pdf_engine_api.h"

#include <memory>
#include <mutex>

namespace vorn::documents {
namespace {

const auto& log() {
    static const auto logger = support::logger("vorn::documents");
    return logger;
}

// The plug-in's entry points, resolved by name; one missing fails the load.
struct Engine {
    decltype(&vorn_pdf_open) open = nullptr;
    decltype(&vorn_pdf_close) close = nullptr;
    decltype(&vorn_pdf_page_count) page_count = nullptr;
    decltype(&vorn_pdf_page_text) page_text = nullptr;
    decltype(&vorn_pdf_render_png) render_png = nullptr;
    decltype(&vorn_pdf_free) free = nullptr;
};

template <class Fn>
bool resolve(const support::SharedLibrary& library, const char* name, Fn& slot, std::string& missing) {
    slot = reinterpret_cast<Fn>(library.symbol(name));
    if (slot == nullptr && missing.empty()) missing = std::string("missing entry point ") + name;
    return slot != nullptr;
}

}  // namespace

std::filesystem::path pdf_engine_path(const std::filesystem::path& resources) {
    std::vector<std::filesystem::path> folders;
    if (resources.has_parent_path()) folders.push_back(resources.parent_path() / "lib");
    folders.push_back(resources / "resources");
    folders.push_back(resources);
    for (const auto& folder : folders) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(folder / k_pdf_engine_file, ec)))
            return folder / k_pdf_engine_file;
    }
    return folders.back() / k_pdf_engine_file;  // not there: the loader's error says so
}

namespace {

std::optional<Engine> load_engine(const std::filesystem::path& resources) {
    const std::filesystem::path path = pdf_engine_path(resources);
    std::unique_ptr<support::SharedLibrary> library;
    std::string reason;
    Engine engine;
    try {
        library = std::make_unique<support::SharedLibrary>(path);
    } catch (const std::runtime_error& e) {
        reason = e.what();
    }
    if (library) {
        resolve(*library, "vorn_pdf_open", engine.open, reason);
        resolve(*library, "vorn_pdf_close", engine.close, reason);
        resolve(*library, "vorn_pdf_page_count", engine.page_count, reason);
        resolve(*library, "vorn_pdf_page_text", engine.page_text, reason);
        resolve(*library, "vorn_pdf_render_png", engine.render_png, reason);
        resolve(*library, "vorn_pdf_free", engine.free, reason);
    }
    if (!reason.empty()) {
        log()->error("Failed to load PDF engine library at {}: {}", path.string(), reason);
        return std::nullopt;  // a library that loaded is unloaded with its handle
    }
    library->keep_loaded();  // stays loaded until the process ends
    return engine;
}

// The process-wide slot, filled once: a failed load is never retried.
const Engine& engine(const std::filesystem::path& resources) {
    static std::once_flag once;
    static std::optional<Engine> slot;
    std::call_once(once, [&] { slot = load_engine(resources); });
    if (!slot) throw CommandError(k_pdf_engine_unavailable);
    return *slot;
}

// Every engine call, from the open to the close, holds this lock: the
// engine is not known to be safe for two documents at once.
std::mutex& engine_lock() {
    static std::mutex lock;
    return lock;
}

// An open document; `bytes` stay alive with the caller, as the engine does not copy them.
class Document {
public:
    Document(const Engine& engine, std::string_view bytes) : m_engine(engine) {
        char error[512] = {0};
        m_document = engine.open(bytes.data(), bytes.size(), error, sizeof error);
        if (m_document == nullptr) throw CommandError(std::string("Couldn't open this PDF: ") + error);
    }
    ~Document() { m_engine.close(m_document); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    int page_count() const { return m_engine.page_count(m_document); }

    // None when the page cannot be loaded; an empty text for a page without one.
    std::optional<std::string> text(int index) const {
        char* text = nullptr;
        std::size_t size = 0;
        const int result = m_engine.page_text(m_document, index, &text, &size);
        std::unique_ptr<char, decltype(m_engine.free)> owned(text, m_engine.free);
        if (result == VORN_PDF_NO_PAGE) return std::nullopt;
        if (result != VORN_PDF_OK) return std::string();
        std::string out(text, size);
        return is_valid_utf8(out) ? out : std::string();  // text that does not decode counts as empty
    }

    struct Render {
        int result = VORN_PDF_FAILED;
        std::string png;
        std::string error;
    };
    Render render(int index, int width, int flags) const {
        unsigned char* png = nullptr;
        std::size_t size = 0;
        char error[256] = {0};
        Render out;
        out.result = m_engine.render_png(m_document, index, width, flags, &png, &size, error, sizeof error);
        std::unique_ptr<unsigned char, decltype(m_engine.free)> owned(png, m_engine.free);
        if (out.result == VORN_PDF_OK) out.png.assign(reinterpret_cast<const char*>(png), size);
        out.error = error;
        if (out.result != VORN_PDF_OK && out.result != VORN_PDF_NO_PAGE)
            log()->warn("PDF page {} was not drawn: {}", index + 1, out.error);
        return out;
    }

private:
    const Engine& m_engine;
    vorn_pdf_document* m_document = nullptr;
};

}  // namespace

PdfText read_pdf_text(const std::filesystem::path& resources_dir, std::string_view bytes) {
    const Engine& loaded = engine(resources_dir);
    std::lock_guard lock(engine_lock());
    const Document document(loaded, bytes);
    PdfText out;
    const int pages = document.page_count();
    for (int i = 0; i < pages; ++i) {
        auto text = document.text(i);
        if (!text) break;  // a page that cannot be loaded ends the reading
        if (text->empty()) continue;
        out.text += *text;
        out.text += '\n';
    }
    if (pages > 0) {
        // The thumbnail is small: encoding it quickly costs a few kilobytes.
        auto first = document.render(0, k_thumbnail_width, VORN_PDF_PNG_FAST);
        if (first.result == VORN_PDF_OK) out.thumbnail = std::move(first.png);
    }
    return out;
}

PdfPages render_pdf_page(const std::filesystem::path& resources_dir, std::string_view bytes) {
    const Engine& loaded = engine(resources_dir);
    std::lock_guard lock(engine_lock());
    const Document document(loaded, bytes);
    PdfPages out;
    const int pages = std::min(document.page_count(), k_max_scan_pages);
    for (int i = 0; i < pages; ++i) {
        // Scanned pages travel in a request: the smallest file.
        auto page = document.render(i, k_scan_page_width, VORN_PDF_PNG_SMALL);
        if (page.result == VORN_PDF_NO_PAGE) break;
        ++out.tried;
        if (page.result == VORN_PDF_TOO_TALL) ++out.too_tall;
        if (page.result == VORN_PDF_OK) out.images.push_back(std::move(page.png));
    }
    return out;
}

}  // namespace vorn::documents
