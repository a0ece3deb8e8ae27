/*
 * Turns a file on disk into an ImportedDocument: the path gives the name, and the name's extension
 * picks how the bytes are read. import_document_text drives the rest: it loads the file on the
 * blocking pool, then sends an image to the vision endpoint, a DOCX to the local reader or a PDF
 * to a separate process. A PDF that yields only blank text falls back to transcribed page images.
 * The text is then trimmed and stamped with the time. The token is needed only on the paths that
 * transcribe, so it is tested there and not at the start.
 */
#include "documents/document_import.hpp"

#include "account/backend.hpp"
#include "core/app.hpp"
#include "chat/chat_request.hpp"
#include "chat/streamed_reply.hpp"
#include "chat/vision_request.hpp"
#include "documents/docx_reader.hpp"
#include "documents/image_header.hpp"
#include "documents/pdf_reader.hpp"
#include "documents/unicode_text.hpp"
#include "notes/note_summary_stream.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "core/command_error.hpp"
#include "support/runtime.hpp"
#include "support/text.hpp"

#include <chrono>
#include <cstring>
#include <system_error>

namespace vorn::documents {
namespace {

constexpr auto k_transcription_timeout = std::chrono::seconds(120);
constexpr std::uint32_t k_transcription_max_tokens = 3000;

// "No such file or directory (os error 2)": the system's text with its number.
std::string system_error_text(int error) {
    return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

struct Kind {
    const char* extension;
    const char* image_mime;  // null: read locally
};
// Extensions are compared exactly, so they must arrive lower-cased, as import_extension returns
// them. A new entry with a null image_mime also needs a branch in import_document_text, where a
// local kind other than docx is read as a PDF.
constexpr Kind k_kinds[] = {
    {"docx", nullptr}, {"pdf", nullptr}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
};

const Kind* kind_of(const std::string& extension) {
    for (const Kind& kind : k_kinds)
        if (extension == kind.extension) return &kind;
    return nullptr;
}

// Base64 writes 4 characters for every 3 bytes, so a 3 MB image becomes about 4 MB of request
// body.
std::string data_url(const char* mime, std::string_view bytes) {
    return std::string("data:") + mime + ";base64," + support::base64_encode(bytes);
}

bool has_token(const std::optional<std::string>& token) { return token && !token->empty(); }

// Wall-clock milliseconds since the Unix epoch. A clock set before the epoch throws, so a negative
// time is never returned.
std::int64_t now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) throw CommandError("second time provided was later than self");
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}


}  // namespace

std::string import_file_name(const std::string& path) {
    // The view shrinks from the right: "/a/cv.pdf//" loses both slashes and gives "cv.pdf". The
    // size test keeps a lone "/" from being stripped to nothing.
    std::string_view rest(path);
    while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    // A final "." says nothing of the name: take the component before it.
    while (rest.size() >= 2 && rest.substr(rest.size() - 2) == "/.") {
        // "/a/cv.pdf/./" has lost its last slash by now, loses "/." here, and ends as "/a/cv.pdf".
        // The outer loop repeats this for endings such as "/././".
        rest.remove_suffix(2);
        while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    }
    const auto slash = rest.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // Reached for "", "/", "." and a path ending in "..", none of which holds a usable name.
    if (name.empty() || name == "." || name == "..") return "document";
    return support::to_valid_utf8(name);
}

std::optional<std::string> import_extension(const std::string& file_name) {
    if (file_name == "..") return std::nullopt;
    const auto dot = file_name.rfind('.');
    // A dot at index 0 starts a hidden file's name and not an extension. "a.tar.gz" gives "gz",
    // and "cv." gives an empty string, which matches no kind later on.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return lower_case(file_name.substr(dot + 1));
}

std::string read_import_file(const std::string& path) {
    std::string bytes;
    // Both kinds of read failure leave as CommandError, one with a fixed text and one with the
    // system's; other exceptions pass through unchanged.
    try {
        // One byte past the limit is enough to know the file is too large, whatever its size says.
        bytes = support::read_regular_file(path, k_max_import_bytes + 1);
    } catch (const support::NotRegularFile&) {
        throw CommandError(k_not_regular_file);
    } catch (const std::system_error& e) {
        throw CommandError(system_error_text(e.code().value()));
    }
    // Exactly 52,428,800 bytes still pass; the one extra byte requested above is what trips this
    // test.
    if (bytes.size() > k_max_import_bytes) throw CommandError(k_file_too_large);
    return bytes;
}

// The strings are taken by value so that they live in the coroutine's frame; a reference could
// dangle once the coroutine is suspended.
boost::asio::awaitable<std::string> transcribe_document_image(App& app, std::string token,
                                                              std::string image_data_url) {
    support::http::Request request;
    request.method = "POST";
    request.url = account::resolve_api_base_url() + "/api/ai/openai/vision";
    request.headers = account::backend_headers(&token, true);
    request.body = chat::compact_json(chat::build_vision_request_body(
        k_transcription_prompt, image_data_url, k_transcription_max_tokens, std::nullopt, std::nullopt));
    request.timeout = k_transcription_timeout;
    auto reply = co_await chat::StreamedReply::open(app.runtime(), std::move(request));
    if (reply->status() < 200 || reply->status() > 299)
        throw CommandError("Vision transcription failed: " + support::http::status_text(reply->status()));
    co_return co_await notes::read_note_summary_stream(*reply);
}

boost::asio::awaitable<ImportedDocument> import_document_text(App& app, std::string path,
                                                              std::optional<std::string> token) {
    ImportedDocument document;
    document.file_name = import_file_name(path);
    // A missing extension becomes "" here, so "README" and "notes." both end in the
    // unsupported-type error below.
    const std::string extension = import_extension(document.file_name).value_or("");
    const Kind* kind = kind_of(extension);
    if (kind == nullptr)
        throw CommandError("Unsupported file type \"." + extension +
                           "\" — please upload a PDF, Word (.docx), or image (JPG/PNG/WEBP) document.");

    // The job holds its own copy of the path. The bytes come back behind a shared_ptr so that the
    // DOCX job can share them instead of copying up to 50 MiB.
    auto read_file = [path] { return std::make_shared<std::string>(read_import_file(path)); };
    const std::shared_ptr<std::string> bytes = co_await app.runtime().run_blocking(std::move(read_file));

    std::string text;
    if (kind->image_mime != nullptr) {
        // The header is checked here, so a file that is no image, or one
        // too large to handle, is refused before it goes anywhere.
        check_import_image(*bytes);
        // Tested after the header, so a damaged image is reported as damaged even to a user who is
        // signed out.
        if (!has_token(token)) throw CommandError(k_sign_in_to_transcribe);
        text = co_await transcribe_document_image(app, *token, data_url(kind->image_mime, *bytes));
    } else {
        const std::filesystem::path resources = app.paths().resources_dir;
        const bool docx = extension == "docx";
        if (docx) {
            // The captured shared_ptr keeps the bytes alive while the job works on a view of them.
            auto read_docx = [bytes] { return read_docx_text(*bytes); };
            text = co_await app.runtime().run_blocking(std::move(read_docx));
        } else {
            // A PDF is read in a process of its own, under a memory and a time limit.
            PdfText pdf = co_await read_pdf_text_apart(app.runtime(), resources, *bytes);
            text = std::move(pdf.text);
            document.thumbnail = std::move(pdf.thumbnail);
        }

        // A PDF without a text layer: its first pages are transcribed, one after the other.
        if (!docx && is_blank(text)) {
            if (!has_token(token)) throw CommandError(k_sign_in_to_transcribe);
            const PdfPages pages = co_await render_pdf_page_apart(app.runtime(), resources, *bytes);
            // Thrown only if every page tried was too tall. With 5 tried, 3 too tall and 2 failed
            // otherwise, the loop below has nothing to do and the import ends with
            // k_no_text_found.
            if (pages.images.empty() && pages.tried > 0 && pages.too_tall == pages.tried)
                throw CommandError(k_scan_pages_too_tall);
            text.clear();
            // A failed request throws out of the loop, so the whole import fails and the pages
            // already transcribed are dropped.
            for (std::size_t i = 0; i < pages.images.size(); ++i) {
                const std::string page = co_await transcribe_document_image(
                    app, *token, "data:image/png;base64," + support::base64_encode(pages.images[i]));
                if (i > 0) text += "\n\n";
                text += page;
            }
        }
    }

    // Trimming comes before the emptiness test, so a transcription made only of white space also
    // counts as no text.
    document.content = std::string(trim_white_space(text));
    if (document.content.empty()) throw CommandError(k_no_text_found);
    document.updated_at = now_ms();
    co_return document;
}

}  // namespace vorn::documents
