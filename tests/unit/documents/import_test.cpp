/*
 * Drives document import and context summaries end to end: files on disk go in through named
 * commands, and the tests then check the answer, the rows in the database and the requests
 * recorded by a scripted local server. The PDF functions are also called directly, so that their
 * text, page images and sizes can be pinned apart from the import. Small builders near the tests
 * make event streams and image headers byte by byte, which lets a case cut or distort one field. A
 * reply has to be scripted before the command that will consume it, and a cached summary has to be
 * put back after any document change, because changes drop it.
 */
#include "documents/document_import.hpp"
#include "documents/document_store.hpp"
#include "documents/docx_reader.hpp"
#include "documents/image_header.hpp"
#include "documents/context_summary_request.hpp"
#include "documents/pdf_engine.hpp"
#include "documents/pdf_reader.hpp"
#include "documents_fixture.hpp"
#include "support/base64.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>

namespace vorn::documents {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test_services::Reply;
using test_services::TestServices;

const std::string k_token = TestServices::k_default_token;

std::string fixture_path(const std::string& relative) {
    return (fs::path(VORN_TEST_FIXTURES_DIR) / "documents" / relative).string();
}

// Binary mode keeps the bytes exactly as stored. A file that can't be opened gives an empty string
// here, not an error.
std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Width and height from a PNG's header.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
    // PNG stores its integers with the high byte first. The cast through uint8_t matters where
    // char is signed: a byte such as 0xC0 would otherwise be sign-extended and spill ones into the
    // higher bytes.
    auto at = [&](std::size_t i) {
        return (unsigned(std::uint8_t(png[i])) << 24) | (unsigned(std::uint8_t(png[i + 1])) << 16) |
               (unsigned(std::uint8_t(png[i + 2])) << 8) | unsigned(std::uint8_t(png[i + 3]));
    };
    EXPECT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The 8-byte signature, the 4-byte chunk length and the 4 letters of IHDR put the width at
    // offset 16 and the height at 20. Reading both takes 24 bytes.
    return {at(16), at(20)};
}

std::string png_of_data_url(const std::string& url) {
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(url.substr(0, prefix.size()), prefix);
    std::string b64 = url.substr(prefix.size());
    // Decoded by comparison: the tests only need the header, so decode the first 32 characters.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    // 32 characters of 6 bits are 192 bits, exactly the 24 bytes that png_size reads. Padding
    // can't turn up in this part as long as the image is longer than that.
    for (char c : b64.substr(0, 32)) {
        value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        // A byte is ready once 8 bits are waiting. The first character leaves 6 bits, the second
        // makes 12, so one byte goes out and 4 bits stay for the next. Older bits run off the top
        // of the unsigned value, which is harmless because the mask keeps the low 8.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// Answers as an event stream whose chunks are sent as separate blocks without delay. A test
// therefore chooses where the blocks break by how it splits the strings.
Reply transcription(std::vector<std::string> chunks) {
    Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
    for (auto& c : chunks) reply.chunks.emplace_back(std::chrono::milliseconds(0), std::move(c));
    return reply;
}

// Builds one stream event: a data line holding the JSON, then the blank line that ends the event.
// dump() leaves non-ASCII text as raw UTF-8 and doesn't escape it, and the split-character test
// relies on that.
std::string delta(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump() + "\n\n";
}

// Adds short forms for uploads. The token defaults to null, so a test that leaves it out runs as a
// user who isn't signed in.
struct ImportFixture : DocumentsFixture {
    Json upload(const std::string& command, const std::string& path, const Json& token = nullptr) {
        return call(command, {{"filePath", path}, {"token", token}});
    }
    std::string upload_error(const std::string& path, const Json& token = nullptr,
                             const std::string& command = "upload_context_attachment") {
        return error_of(command, {{"filePath", path}, {"token", token}});
    }
    fs::path temp_file(const std::string& name, const std::string& content) {
        const fs::path p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // content is on disk before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

// ---- the PDF engine ----

TEST_F(ImportFixture, PdfTextReadsEveryPageAndDrawsAThumbnailOfTheFirst) {
    const PdfText two = read_pdf_text(resources_dir(), bytes_of(fixture_path("pdf/text-on-page-2.pdf")));
    // The first page has no text and leaves no blank line or marker behind in the result.
    EXPECT_EQ(two.text, "Second page only\n");

    const PdfText many = read_pdf_text(resources_dir(), bytes_of(fixture_path("pdf/pages-300.pdf")));
    EXPECT_THAT(many.text, testing::StartsWith("Page 1 of 300\nPage 2 of 300\n"));
    EXPECT_THAT(many.text, testing::EndsWith("Page 300 of 300\n"));
    ASSERT_TRUE(many.thumbnail);
    EXPECT_EQ(png_size(*many.thumbnail), std::make_pair(240u, 340u)) << "A4: 240 wide, round(842 x 240 / 595) tall";

    const PdfText wide = read_pdf_text(resources_dir(), bytes_of(fixture_path("pdf/landscape.pdf")));
    ASSERT_TRUE(wide.thumbnail);
    // The same A4 sheet on its side: 595 x 240 / 842 = 169.6, rounded to 170. The width stays at
    // 240 and the height follows the page.
    EXPECT_EQ(png_size(*wide.thumbnail), std::make_pair(240u, 170u));
}

TEST_F(ImportFixture, ScannedPagesAreDrawnUpToFiveAndNeverTallerThanFourTimesTheirWidth) {
    // Pages that are drawn and pages refused for their shape are counted apart. An expected height
    // of 0 goes with no images, so the size check in the loop has nothing to run on.
    struct Case {
        const char* file;
        std::size_t images;
        std::size_t too_tall;
        unsigned height;
    };
    // Pages are drawn 1400 wide, so A4 gives 842 x 1400 / 595 = 1981. Four times the width is
    // 5600, and a page of exactly that height is still drawn. The 12-page scan stops at 5 images.
    const std::vector<Case> cases{
        {"scan-3.pdf", 3, 0, 1981},
        {"scan-12.pdf", 5, 0, 1981},
        {"tall-4x.pdf", 1, 0, 5600},
        {"tall-over-4x.pdf", 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const PdfPages pages = render_pdf_page(resources_dir(), bytes_of(fixture_path(std::string("pdf/") + c.file)));
        EXPECT_EQ(pages.images.size(), c.images);
        EXPECT_EQ(pages.too_tall, c.too_tall);
        for (const auto& png : pages.images) EXPECT_EQ(png_size(png), std::make_pair(1400u, c.height));
    }
    // The shape limit holds for the thumbnail too: a page that is too tall leaves it unset, and
    // reading the text still succeeds.
    EXPECT_FALSE(read_pdf_text(resources_dir(), bytes_of(fixture_path("pdf/tall-over-4x.pdf"))).thumbnail);
}

TEST_F(ImportFixture, APdfThatDoesNotOpenSaysWhy) {
    EXPECT_EQ(upload_error(fixture_path("pdf/password.pdf")), "Couldn't open this PDF: password required");
    EXPECT_THAT(upload_error(fixture_path("pdf/garbage.pdf")), testing::StartsWith("Couldn't open this PDF: "));
    // The content is never sniffed: a Word document named .pdf goes to the PDF engine.
    const fs::path docx_as_pdf = dir / "resume.pdf";
    fs::copy_file(fixture_path("docx/deflate.docx"), docx_as_pdf);
    EXPECT_THAT(upload_error(docx_as_pdf), testing::StartsWith("Couldn't open this PDF: "));
}

// Three threads import the same long PDF at once. Each has to get its own row and its own
// thumbnail.
TEST_F(ImportFixture, EngineCallsFromManyImportsAtOnceAreSerialised) {
    std::vector<std::future<Json>> imports;
    for (int i = 0; i < 3; ++i)
        imports.push_back(std::async(std::launch::async, [&] {
            return upload("upload_context_attachment", fixture_path("pdf/pages-300.pdf"));
        }));
    std::vector<std::int64_t> ids;
    for (auto& f : imports) ids.push_back(f.get()["id"].get<std::int64_t>());
    // The order of the ids is left open because any of the three imports may commit first. get()
    // also rethrows an error from its thread, so a failed import fails the test here.
    EXPECT_THAT(ids, testing::UnorderedElementsAre(1, 2, 3));
    EXPECT_EQ(text("SELECT count(*) FROM context_attachments WHERE thumbnail IS NOT NULL"), "3");
}

// Live reader programs that this process started.
std::vector<pid_t> live_readers() {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process directories in /proc have names made of digits alone; the other entries are
        // skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // A stat line reads as pid, program name in brackets, state, parent pid. The name may
        // itself contain a bracket, so the search for the closing one runs from the end. If the
        // process ended after the directory was listed, the line is empty and the entry is
        // skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(vorn-pdf-reader)") == std::string::npos) continue;
        // Skips the bracket and the blank after it, so the next two fields are the state and the
        // parent.
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // The parent check leaves out readers started by other test processes on the same machine.
        // State Z marks a process that has ended and waits to be reaped, so it doesn't count as
        // live.
        if (parent == ::getpid() && state != 'Z') out.push_back(std::stoi(name));
    }
    return out;
}

// Has a Python script write the PDF into dir as kind.pdf and returns its bytes. The file stays
// there, so a test that writes its own copy to the same directory needs another name.
std::string hostile_pdf(const fs::path& dir, const std::string& kind) {
    const fs::path out = dir / (kind + ".pdf");
    const std::string command = "python3 '" + fixture_path("make_hostile_pdf.py") + "' " + kind + " '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return bytes_of(out.string());
}

TEST_F(ImportFixture, AReaderOverItsTimeLimitIsStoppedAndReaped) {
    const std::string slow = hostile_pdf(dir, "image");
    const auto start = std::chrono::steady_clock::now();
    // The coroutine reaches runtime and slow through this lambda's captures, so the lambda has to
    // outlive it. It does, because answer.get() waits for the end before the test leaves this
    // scope.
    auto read = [&]() -> boost::asio::awaitable<PdfText> {
        co_return co_await read_pdf_text_apart(runtime, resources_dir(), slow, std::chrono::seconds(1));
    };
    auto answer = boost::asio::co_spawn(runtime.io(), read(), boost::asio::use_future);
    try {
        // use_future carries an exception out of the coroutine, and get() throws it here on the
        // test's thread.
        answer.get();
        ADD_FAILURE() << "the slow PDF was read";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "Couldn't open this PDF: reading it takes more than 1 second");
    }
    // The limit is 1 second; the wide margin leaves room for a loaded machine while still catching
    // a reader that runs to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_THAT(live_readers(), testing::IsEmpty());
}

TEST_F(ImportFixture, APdfThatNeedsGigabytesFailsInItsReader) {
    const fs::path nested = dir / "nested-state.pdf";
    std::ofstream(nested, std::ios::binary) << hostile_pdf(dir, "nested");
    // Just the start of the message is fixed, since the rest depends on how the reader fails. The
    // test process itself has to survive, and no row may be left behind.
    EXPECT_THAT(upload_error(nested), testing::StartsWith("Couldn't open this PDF: "));
    EXPECT_EQ(text("SELECT count(*) FROM context_attachments"), "0");
}

// Its arguments live in its own frame.
boost::asio::awaitable<void> import_in_background(App& app, std::string path) {
    const std::optional<std::string> no_token;
    co_await import_document_text(app, path, no_token);
}

TEST_F(ImportFixture, ShutdownStopsAReadingImportAndReapsItsReader) {
    const fs::path slow = dir / "slow.pdf";
    std::ofstream(slow, std::ios::binary) << hostile_pdf(dir, "image");
    runtime.spawn(import_in_background(*app, slow.string()));
    // Waits up to 200 x 50 ms = 10 seconds for the reader to start. Without this, shutdown could
    // come before there is a process to stop and the test would prove nothing.
    for (int i = 0; i < 200 && live_readers().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_THAT(live_readers(), testing::SizeIs(1));
    const auto start = std::chrono::steady_clock::now();
    runtime.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_THAT(live_readers(), testing::IsEmpty());
}

// ---- the import ----

TEST_F(ImportFixture, LocalDocumentsImportWithoutAToken) {
    const Json resume = upload("upload_resume", fixture_path("docx/deflate.docx"));
    EXPECT_EQ(resume["fileName"], "deflate.docx");
    EXPECT_TRUE(resume["thumbnail"].is_null());
    // A Word document gives text but no thumbnail.
    EXPECT_EQ(text("SELECT content FROM resume"), "Jane Doe\nSeniorengineer & lead");

    const Json pdf = upload("upload_context_attachment", fixture_path("pdf/text.pdf"));
    EXPECT_EQ(pdf["id"], 1);
    // iVBOR is how the fixed signature at the start of a PNG looks in base64.
    EXPECT_THAT(pdf["thumbnail"].get<std::string>(), testing::StartsWith("data:image/png;base64,iVBOR"));
    // The upload answers with the same record that the list gives later, so a caller can add it
    // without asking again.
    EXPECT_EQ(call("get_context_attachments")[0], pdf);
    EXPECT_EQ(text("SELECT content FROM context_attachments WHERE id = 1"), "Jane Doe\nSenior engineer");
    // Text found in the file itself needs no transcription, so nothing goes to the server.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ImportFixture, NamesAndExtensionsDecideTheKind) {
    const fs::path upper = dir / "CV.PDF";
    fs::copy_file(fixture_path("pdf/text.pdf"), upper);
    // The extension is compared without regard to case, but the stored name keeps its capitals.
    EXPECT_EQ(upload("upload_resume", upper)["fileName"], "CV.PDF");

    // Begins with the closing quote of the extension, so the three messages below differ just in
    // what stands between the quotes.
    const std::string tail = "\" — please upload a PDF, Word (.docx), or image (JPG/PNG/WEBP) document.";
    // A name that is nothing but a leading dot and letters has no extension for std::filesystem,
    // so .pdf is refused just like plain. An extension that is present is shown in lower case.
    EXPECT_EQ(upload_error(temp_file(".pdf", "x")), "Unsupported file type \"." + tail);
    EXPECT_EQ(upload_error(temp_file("notes.TXT", "x")), "Unsupported file type \".txt" + tail);
    EXPECT_EQ(upload_error(temp_file("plain", "x")), "Unsupported file type \"." + tail);

    EXPECT_EQ(import_file_name("/a/b/cv.docx"), "cv.docx");
    // A trailing slash is ignored. Where no usable name is left, as for the root or a final "..",
    // the fallback is "document".
    EXPECT_EQ(import_file_name("/a/b/"), "b");
    EXPECT_EQ(import_file_name("/"), "document");
    EXPECT_EQ(import_file_name("/a/.."), "document");
    // 0xE9 on its own is not valid UTF-8. It becomes U+FFFD, the bytes EF BF BD, so that the name
    // can go into JSON.
    EXPECT_EQ(import_file_name("/a/caf\xe9.pdf"), "caf\xef\xbf\xbd.pdf");
}

// PNG and JPEG put the high byte first, while RIFF and WebP put the low byte first, hence the two
// families of helpers.
std::string be16(unsigned v) { return {char(v >> 8), char(v & 0xFF)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string le(std::uint32_t v, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += char((v >> (8 * i)) & 0xFF);
    return out;
}
std::string png_head(std::uint32_t w, std::uint32_t h) {
    // The last five bytes contain zeros, so the string needs an explicit length; otherwise it
    // would end at the first zero. The result stops before the chunk's checksum.
    return std::string("\x89PNG\r\n\x1A\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5);
}
// SOI, an APP0 segment, then a frame header of that marker.
std::string jpeg_head(unsigned w, unsigned h, unsigned frame = 0xC0) {
    // The segment length 16 counts its own two bytes plus the 14 that follow. The extra FF before
    // the frame marker is a fill byte that JPEG allows and a reader has to skip. In the frame
    // header the height comes before the width.
    return std::string("\xFF\xD8\xFF\xE0", 4) + be16(16) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) +
           std::string("\xFF\xFF") + char(frame) + be16(17) + "\x08" + be16(h) + be16(w) + std::string(12, '\x01');
}
std::string riff(const std::string& chunk, const std::string& payload) {
    // The outer size counts what follows it: WEBP, the chunk name and the chunk length make 12
    // bytes, then the payload.
    return "RIFF" + le(uint32_t(payload.size() + 12), 4) + "WEBP" + chunk + le(uint32_t(payload.size()), 4) + payload;
}
std::string webp_lossy(unsigned w, unsigned h) { return riff("VP8 ", std::string("\x10\x02\x00\x9D\x01\x2A", 6) + le(w, 2) + le(h, 2) + "pad"); }
std::string webp_lossless(unsigned w, unsigned h) {
    // Both sides are stored less one in 14 bits, the height above the width. 16384 x 2 gives 16383
    // | (1 << 14) = 0x7FFF, and 16384 is the widest image that fits.
    return riff("VP8L", "\x2F" + le((w - 1) | ((h - 1) << 14), 4) + "pad");
}
// After four bytes of flags, each side is stored less one in three bytes, so 1 x 7 is written as 0
// and 6.
std::string webp_extended(unsigned w, unsigned h) { return riff("VP8X", std::string(4, '\0') + le(w - 1, 3) + le(h - 1, 3)); }

TEST_F(ImportFixture, AnImageHeaderIsCheckedBeforeTheImageIsSent) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // read from the header
        const char* error;  // the import's answer; null: accepted
    };
    // Reading a size and accepting it are two steps: oversized images still yield their size and
    // are refused afterwards. 16384 x 9000 is about 147 million pixels and passes; 13000 x 13000
    // is 169 million and fails although both sides are within the limit. The PNG cut to 20 bytes
    // has a width but no height, and the JPEG cut to 26 ends just before its height.
    const Case cases[] = {
        {"png", png_head(32, 24), std::pair(32u, 24u), nullptr},
        {"baseline jpeg", jpeg_head(640, 480), std::pair(640u, 480u), nullptr},
        {"progressive jpeg", jpeg_head(3, 5, 0xC2), std::pair(3u, 5u), nullptr},
        {"lossy webp", webp_lossy(300, 200), std::pair(300u, 200u), nullptr},
        {"lossless webp", webp_lossless(16384, 2), std::pair(16384u, 2u), nullptr},
        {"extended webp", webp_extended(1, 7), std::pair(1u, 7u), nullptr},
        {"a side at the limit", png_head(16384, 9000), std::pair(16384u, 9000u), nullptr},
        {"a side past the limit", png_head(16385, 1), std::pair(16385u, 1u), k_image_too_large},
        {"a huge declared side", png_head(0x7FFFFFFF, 0x7FFFFFFF), std::pair(0x7FFFFFFFu, 0x7FFFFFFFu), k_image_too_large},
        {"too many pixels", webp_extended(13000, 13000), std::pair(13000u, 13000u), k_image_too_large},
        {"a width of 0", png_head(0, 10), std::nullopt, k_not_an_image},
        {"a png cut short", png_head(32, 24).substr(0, 20), std::nullopt, k_not_an_image},
        {"a jpeg cut in its frame header", jpeg_head(640, 480).substr(0, 26), std::nullopt, k_not_an_image},
        {"a jpeg with image data before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + "abcdef", std::nullopt,
         k_not_an_image},
        {"a jpeg segment without its marker byte", std::string("\xFF\xD8\x00\xC0", 4), std::nullopt, k_not_an_image},
        {"a riff file that is no webp", "RIFF" + le(4, 4) + "WAVEfmt data", std::nullopt, k_not_an_image},
        {"a webp of an unknown chunk", riff("ALPH", "1234567890"), std::nullopt, k_not_an_image},
        {"a gif", "GIF89a" + le(10, 2) + le(10, 2) + "rest", std::nullopt, k_not_an_image},
        {"text", "just some text, no image at all", std::nullopt, k_not_an_image},
        {"empty", "", std::nullopt, k_not_an_image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = read_image_header(c.bytes);
        ASSERT_EQ(header.has_value(), c.size.has_value());
        if (header) {
            EXPECT_EQ(std::pair(header->width, header->height), *c.size);
        }
        if (c.error != nullptr) {
            // The token is given so that the refusal comes from the image check and not from the
            // sign-in check. Accepted headers go to check_import_image directly, because an upload
            // would send them and break the last expectation.
            EXPECT_EQ(upload_error(temp_file("scan.png", c.bytes).string(), k_token), c.error);
        } else {
            EXPECT_NO_THROW(check_import_image(c.bytes));
        }
    }
    EXPECT_TRUE(server->requests().empty()) << "a refused image goes nowhere";
}

TEST_F(ImportFixture, ImagesAndScansNeedAToken) {
    // An empty token counts as no token, the same as null.
    for (const Json& token : {Json(nullptr), Json("")}) {
        SCOPED_TRACE(token.dump());
        EXPECT_EQ(upload_error(fixture_path("image/photo.png"), token), k_sign_in_to_transcribe);
        EXPECT_EQ(upload_error(fixture_path("pdf/scan-3.pdf"), token), k_sign_in_to_transcribe);
        EXPECT_EQ(upload_error(fixture_path("pdf/blank-pages.pdf"), token), k_sign_in_to_transcribe)
            << "white space only is no text";
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ImportFixture, AnImageIsSentWholeAsADataUrl) {
    const Json row = upload("upload_context_attachment", fixture_path("image/PHOTO.JPG"), k_token);
    // Photos get no thumbnail, unlike PDFs.
    EXPECT_TRUE(row["thumbnail"].is_null());
    EXPECT_EQ(text("SELECT content FROM context_attachments"), "Transcribed document text");

    const auto requests = server->requests_to("/api/ai/openai/vision");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + k_token);
    EXPECT_TRUE(requests[0].header("x-app-client"));
    EXPECT_FALSE(requests[0].header("x-vorn-usage-feature"));
    const auto body = nlohmann::json::parse(requests[0].body);
    // Both sides are parsed, so key order doesn't matter, but an extra or missing field fails. The
    // upper-case JPG extension still gives image/jpeg.
    EXPECT_EQ(body, (nlohmann::json{{"detail", "low"},
                                    {"imageData", "data:image/jpeg;base64," +
                                                      support::base64_encode(bytes_of(fixture_path("image/PHOTO.JPG")))},
                                    {"maxTokens", 3000},
                                    {"prompt", k_transcription_prompt},
                                    {"temperature", 0.3}}));
}

TEST_F(ImportFixture, AScanSendsItsFirstFivePagesInOrderAndKeepsThePageOneThumbnail) {
    // Five replies for eight pages. The first ends with a DONE event and the others simply end;
    // both count as complete.
    server->script_sequence("POST", "/api/ai/openai/vision",
                            {transcription({delta(" one "), "data: [DONE]\n\n"}), transcription({delta("two")}),
                             transcription({delta("three")}), transcription({delta("four")}),
                             transcription({delta("five")})});
    const Json row = upload("upload_context_attachment", fixture_path("pdf/scan-8.pdf"), k_token);
    // Pages are joined by a blank line. The blank before "one" is gone but the one after it stays,
    // so outer white space is cut from the joined text and not page by page.
    EXPECT_EQ(text("SELECT content FROM context_attachments"), "one \n\ntwo\n\nthree\n\nfour\n\nfive");
    EXPECT_THAT(row["thumbnail"].get<std::string>(), testing::StartsWith("data:image/png;base64,"));
    EXPECT_EQ(png_size(png_of_data_url(row["thumbnail"])), std::make_pair(240u, 340u));

    const PdfPages pages = render_pdf_page(resources_dir(), bytes_of(fixture_path("pdf/scan-8.pdf")));
    const auto requests = server->requests_to("/api/ai/openai/vision");
    ASSERT_EQ(requests.size(), 5u);
    // The pages are drawn a second time for comparison, so the order is checked and drawing has to
    // give the same bytes on each run.
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(requests[i].body)["imageData"],
                  "data:image/png;base64," + support::base64_encode(pages.images[i]))
            << "page " << i + 1;
}

TEST_F(ImportFixture, TranscriptionFailuresAndCharactersSplitAcrossBlocks) {
    server->script("POST", "/api/ai/openai/vision", Reply::json(401, {{"message", "no"}}));
    EXPECT_EQ(upload_error(fixture_path("image/photo.png"), k_token), "Vision transcription failed: 401 Unauthorized");

    // "é" split between two blocks, inside one line.
    const std::string line = delta("café");
    // The letter is the two bytes C3 A9, and adding 1 puts the cut between them. Decoding each
    // block by itself would break the letter, so bytes have to be gathered before they are
    // decoded.
    const std::size_t split = line.find("\xc3\xa9") + 1;
    server->script("POST", "/api/ai/openai/vision", transcription({line.substr(0, split), line.substr(split)}));
    upload("upload_resume", fixture_path("image/photo.png"), k_token);
    EXPECT_EQ(text("SELECT content FROM resume"), "café");

    server->script("POST", "/api/ai/openai/vision", transcription({delta(" \n ")}));
    EXPECT_EQ(upload_error(fixture_path("image/photo.png"), k_token), k_no_text_found);

    server->script("POST", "/api/ai/openai/vision", transcription({}));
    // When no page could be drawn because of its shape, the message says so instead of reporting
    // that no text was found.
    EXPECT_EQ(upload_error(fixture_path("pdf/tall-over-4x.pdf"), k_token), k_scan_pages_too_tall);
}

TEST_F(ImportFixture, LimitsAnswerTheirTextsAndFailuresChangeNothing) {
    upload("upload_context_attachment", fixture_path("docx/deflate.docx"));
    call("clear_context_attachment", {{"attachmentId", 1}});
    // Comes after the upload and the clear, since both drop the summary. With a summary in place,
    // the snapshot can show that a refused import leaves it alone.
    put_summary();
    const std::string before = snapshot();

    const fs::path folder = dir / "folder.pdf";
    fs::create_directory(folder);
    // Opening a pipe for reading normally waits for a writer, and there is none here, so an import
    // that didn't refuse it would hang the test.
    const fs::path fifo = dir / "pipe.docx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path at_limit = temp_file("at-limit.docx", "");
    const fs::path over_limit = temp_file("over-limit.docx", "");
    // Growing the file sets its size without writing the content, which makes both sides of the
    // limit cheap to test. The limit itself is still allowed.
    fs::resize_file(at_limit, k_max_import_bytes);
    fs::resize_file(over_limit, k_max_import_bytes + 1);

    struct Case {
        std::string path;
        std::string error;  // a prefix
    };
    const std::vector<Case> cases{
        {folder.string(), k_not_regular_file},
        {fifo.string(), k_not_regular_file},
        {over_limit.string(), k_file_too_large},
        {at_limit.string(), ""},  // read whole, then refused by the ZIP reader
        {(dir / "missing.docx").string(), "No such file or directory (os error 2)"},
        {fixture_path("docx/bad-xml.docx"), "XML error"},
        {fixture_path("docx/limit-plus-one.docx"), k_docx_xml_too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const char* command : {"upload_resume", "upload_context_attachment"}) {
            const std::string error = upload_error(c.path, nullptr, command);
            EXPECT_THAT(error, testing::StartsWith(c.error));
            EXPECT_NE(error, "");
            // An empty prefix matches any text, so this case also has to show that the error is
            // not the size error.
            if (c.error.empty()) {
                EXPECT_NE(error, k_file_too_large);
            }
        }
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ImportFixture, AnImportWhoseSummaryClearFailsStoresNothing) {
    put_summary();
    // The trigger fires for rows that are deleted, so it needs the summary stored above. The
    // document is refused along with the summary, which shows that both changes share one
    // transaction.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON context_summary BEGIN SELECT RAISE(ABORT, 'summary locked'); END;");
    const std::string before = snapshot();
    EXPECT_EQ(upload_error(fixture_path("docx/deflate.docx"), nullptr, "upload_resume"), "summary locked");
    EXPECT_EQ(upload_error(fixture_path("docx/deflate.docx")), "summary locked");
    EXPECT_EQ(snapshot(), before);
    exec("DROP TRIGGER refuse;");
    EXPECT_EQ(upload("upload_context_attachment", fixture_path("docx/deflate.docx"))["id"], 1)
        << "the failed insert used no id";
    EXPECT_EQ(summary(), "<none>");
}

// ---- the context summary ----

TEST_F(ImportFixture, NothingToSummariseSendsNothingAndDropsTheCache) {
    put_summary();
    EXPECT_TRUE(call("summarize_listen_context", {{"token", k_token}}).is_null());
    EXPECT_EQ(summary(), "<none>");
    // White space alone is no document, and a description doesn't make up for that. Storing the
    // resume dropped the summary, so it is put back to show that the command drops it too.
    store_resume(*store, {"cv.docx", " \n ", 1, std::nullopt});
    put_summary();
    EXPECT_TRUE(call("summarize_listen_context", {{"token", k_token}, {"description", "x"}}).is_null());
    EXPECT_EQ(summary(), "<none>");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ImportFixture, TheSummaryRequestCarriesTheDocumentsAsStored) {
    store_resume(*store, {"cv.docx", " \n ", 1, std::nullopt});
    store_context_attachment(*store, {"a.pdf", "Alpha", 1, std::nullopt});
    struct Case {
        Json description;
        Json sent;
    };
    // A blank description is sent as null, while any other goes out with its outer blanks. From
    // the second round on a summary is already cached, yet a request is still made.
    for (const Case& c : std::vector<Case>{{Json(nullptr), Json(nullptr)}, {"   ", Json(nullptr)}, {" the call ", " the call "}}) {
        server->clear_requests();
        EXPECT_EQ(call("summarize_listen_context", {{"token", k_token}, {"description", c.description}}),
                  "Summary of 2 documents");
        const auto requests = server->requests_to("/api/listen/context/summarize");
        ASSERT_EQ(requests.size(), 1u);
        // The body is compared as text, so the order of the keys counts here. The blank resume is
        // sent as stored because the attachment gives the request something to summarise.
        EXPECT_EQ(requests[0].body, Json({{"description", c.sent},
                                          {"resumeText", " \n "},
                                          {"attachments", {{{"fileName", "a.pdf"}, {"content", "Alpha"}}}}})
                                        .dump());
        EXPECT_EQ(requests[0].header("authorization"), "Bearer " + k_token);
    }
    EXPECT_EQ(summary(), "Summary of 2 documents");
}

TEST_F(ImportFixture, SummaryRepliesAreCheckedAndFailuresKeepTheCache) {
    store_context_attachment(*store, {"a.pdf", "Alpha", 1, std::nullopt});
    put_summary("old");
    struct Case {
        const char* name;
        Reply reply;
        std::string error;  // empty: success with the reply's own text
    };
    const std::vector<Case> cases{
        {"blank summary", Reply::json(200, {{"summary", "   "}}), k_invalid_summary},
        {"not a string", Reply::json(200, {{"summary", 3}}), k_invalid_summary},
        {"not an object", Reply::json(200, {"summary"}), k_invalid_summary},
        {"not JSON", Reply::text(200, "<html>"), "error decoding response body"},
        {"refused", Reply::json(401, {{"code", "UNAUTHORIZED"}, {"message", "invalid session"}}), "UNAUTHORIZED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->script("POST", "/api/listen/context/summarize", c.reply);
        // A failed request leaves the earlier summary in place, unlike a document change, which
        // drops it.
        EXPECT_THAT(error_of("summarize_listen_context", {{"token", k_token}}), testing::HasSubstr(c.error));
        EXPECT_EQ(summary(), "old");
    }
    server->script("POST", "/api/listen/context/summarize", Reply::json(200, {{"summary", "  padded  "}}));
    // The summary is checked for being blank but stored untrimmed. An empty token is no obstacle
    // here, unlike for image imports.
    EXPECT_EQ(call("summarize_listen_context", {{"token", ""}}), "  padded  ");
    EXPECT_EQ(summary(), "  padded  ");
    // An empty token goes out as "Bearer " (the server's reader drops the trailing blank).
    EXPECT_THAT(server->requests().back().header("authorization").value_or("<none>"), testing::StartsWith("Bearer"));
}

TEST_F(ImportFixture, ASummaryOfDocumentsThatChangedMeanwhileIsAnsweredButNotStored) {
    store_context_attachment(*store, {"a.pdf", "Alpha", 1, std::nullopt});
    Reply slow = Reply::json(200, {{"summary", "stale"}});
    // Holds the reply back long enough for the attachment to be cleared while the request is open.
    slow.delay = std::chrono::milliseconds(1500);
    server->script("POST", "/api/listen/context/summarize", slow);
    auto pending = std::async(std::launch::async, [&] { return call("summarize_listen_context", {{"token", k_token}}); });
    // Once the request has arrived, the documents have already been read. Clearing before that
    // point would leave nothing to summarise and test a different path.
    ASSERT_TRUE(server->wait_for_requests("/api/listen/context/summarize", 1, std::chrono::seconds(30)));
    call("clear_context_attachment", {{"attachmentId", 1}});
    // The caller still gets the answer it waited for. It isn't cached, because the clear moved the
    // revision on after the documents were read.
    EXPECT_EQ(pending.get(), "stale");
    EXPECT_EQ(summary(), "<none>");
    EXPECT_TRUE(call("get_resume_context").is_null());
}

TEST_F(ImportFixture, AnUploadDropsTheCachedSummarySoTheContextIsTheDocumentsAgain) {
    store_context_attachment(*store, {"a.pdf", "Alpha", 1, std::nullopt});
    call("summarize_listen_context", {{"token", k_token}});
    // While a summary is cached, it stands in for the documents' own text.
    EXPECT_EQ(call("get_resume_context"), "Summary of 1 documents");
    upload("upload_resume", fixture_path("docx/stored.docx"));
    EXPECT_EQ(call("get_resume_context"),
              "User's CV/resume:\nJane Doe\nSeniorengineer & lead\n\nAdditional context document (a.pdf):\nAlpha");
}

}  // namespace
}  // namespace vorn::documents
