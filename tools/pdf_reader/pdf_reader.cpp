// Reads one PDF for the app, in a process of its own: a document that needs
// too much memory or time costs this process, never the app.
//
//   vorn-pdf-reader text|pages <resources folder>
//
// The PDF bytes come on standard input; the answer goes to standard output as
// the records of documents/pdf_reader_protocol.hpp. Log records of the engine
// travel there too, for the app's own log.
#include "core/command_error.hpp"
#include "documents/pdf_engine.hpp"
#include "documents/pdf_reader_protocol.hpp"
#include "support/log.hpp"

#include <spdlog/sinks/base_sink.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace protocol = vorn::documents::pdf_reader;

#if defined(__SANITIZE_ADDRESS__)
#define VORN_SANITIZED 1
// The sanitizer reserves far more address space than any limit allows: it
// watches the resident size instead (allocations fail past the soft limit,
// the process ends past the hard one).
#define VORN_SANITIZER_LIMITS "soft_rss_limit_mb=1024:hard_rss_limit_mb=1536:allocator_may_return_null=1"
extern "C" const char* __asan_default_options() { return VORN_SANITIZER_LIMITS ":detect_leaks=0"; }
#elif defined(__SANITIZE_THREAD__)
#define VORN_SANITIZED 1
#define VORN_SANITIZER_LIMITS "soft_rss_limit_mb=1024:hard_rss_limit_mb=1536:allocator_may_return_null=1"
extern "C" const char* __tsan_default_options() { return VORN_SANITIZER_LIMITS; }
#endif

namespace {

bool write_all(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

void send(protocol::Tag tag, std::string_view payload) { write_all(protocol::record(tag, payload)); }

// Every log record of the engine, forwarded to the app.
class ForwardingSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string payload(1, static_cast<char>(msg.level));
        payload.append(msg.payload.data(), msg.payload.size());
        send(protocol::Tag::log, payload);
    }
    void flush_() override {}
};

void limit(int resource, rlim_t value) {
    const rlimit r{value, value};
    ::setrlimit(resource, &r);
}

bool read_input(std::string& bytes) {
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(block, static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Ends with the app, however the app ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 1;
    limit(RLIMIT_CORE, 0);
    // A backstop for the app's own clock: CPU time a little past it.
    limit(RLIMIT_CPU, static_cast<rlim_t>(protocol::k_time_limit.count() + 5));
#ifndef VORN_SANITIZED
    limit(RLIMIT_AS, static_cast<rlim_t>(protocol::k_memory_limit));
#endif
    if (argc != 3 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "pages") != 0)) {
        std::fprintf(stderr, "usage: %s text|pages <resources folder>\n", argv[0]);
        return 2;
    }
    const bool text = std::strcmp(argv[1], "text") == 0;
    const std::filesystem::path resources = argv[2];

    auto log = vorn::support::logger("vorn::documents");
    log->sinks() = {std::make_shared<ForwardingSink>()};
    log->set_level(spdlog::level::info);

    try {
        std::string bytes;
        if (!read_input(bytes)) {
            send(protocol::Tag::error, std::string("Couldn't open this PDF: ") + std::strerror(errno));
        } else if (text) {
            const vorn::documents::PdfText pdf = vorn::documents::read_pdf_text(resources, bytes);
            send(protocol::Tag::text, pdf.text);
            if (pdf.thumbnail) send(protocol::Tag::thumbnail, *pdf.thumbnail);
        } else {
            const vorn::documents::PdfPages pages = vorn::documents::render_pdf_page(resources, bytes);
            for (const auto& image : pages.images) send(protocol::Tag::page, image);
            std::string counts;
            protocol::put_u64(counts, pages.tried);
            protocol::put_u64(counts, pages.too_tall);
            send(protocol::Tag::counts, counts);
        }
    } catch (const std::bad_alloc&) {
        send(protocol::Tag::out_of_memory, "");
    } catch (const vorn::CommandError& e) {
        send(protocol::Tag::error, e.what());
    } catch (const std::exception& e) {
        send(protocol::Tag::error, std::string("Couldn't open this PDF: ") + e.what());
    }
    send(protocol::Tag::end, "");
    // Nothing is left to tidy: the engine's teardown would only cost time.
    ::_exit(0);
}
