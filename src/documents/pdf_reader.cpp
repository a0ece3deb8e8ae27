/*
 * Runs a separate program for each PDF and turns what it writes to standard output into text or
 * page images. Both public functions go through run_reader, which hands over the bytes in an
 * in-memory file, collects the output until end of file, the time limit or the size limit, reaps
 * the child and passes the collected records to parse. They differ only in the mode word and in
 * the half of Answer they keep. One process-wide flag is shared by all calls: once set, later
 * calls fail before a process is started.
 */
#include "documents/pdf_reader.hpp"

#include "core/command_error.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace vorn::documents {
namespace {

namespace asio = boost::asio;
namespace protocol = pdf_reader;

const auto& log() {
    static const auto logger = support::logger("vorn::documents");
    return logger;
}

// Filled once, like the engine slot of a process that loads the engine itself:
// an engine that did not load stays unavailable until the app restarts.
std::atomic<bool> g_engine_unavailable{false};

struct Answer {
    PdfText text;
    PdfPages pages;
};

// The bytes in an anonymous file, read from its start: the program's standard
// input, written before it starts, so nothing waits on a pipe.
support::UniqueFd input_file(std::string_view bytes) {
    try {
        return support::memory_file("vorn-pdf", bytes);
    } catch (const std::system_error& e) {
        throw CommandError("Couldn't open this PDF: " + e.code().message());
    }
}

// Words a wait status for the user and the log: a child ended by signal 9 gives "the PDF reader
// stopped (signal 9)".
std::string stop_reason(int status) {
    const support::ExitStatus end = support::exit_status_of(status);
    switch (end.kind) {
        case support::ExitStatus::Kind::signalled:
            return "the PDF reader stopped (signal " + std::to_string(end.number) + ")";
        case support::ExitStatus::Kind::exited:
            return "the PDF reader stopped (exit status " + std::to_string(end.number) + ")";
        case support::ExitStatus::Kind::other: break;
    }
    return "the PDF reader stopped";
}

// Collects every whole record first and judges afterwards, so log records are passed on even when
// the reading failed. A record cut off at the end is ignored, because next_record returns none for
// it.
Answer parse(std::string_view rest, int status) {
    Answer answer;
    bool complete = false, out_of_memory = false;
    std::optional<std::string> error;
    while (auto r = protocol::next_record(rest)) {
        switch (r->tag) {
            case protocol::Tag::log: {
                // Without a level byte there is nothing to index at payload[0].
                if (r->payload.empty()) break;
                // The byte goes through unsigned char so that a value such as 200 clamps to
                // critical; as a signed char it would be negative and clamp to trace.
                const int level = std::clamp<int>(static_cast<unsigned char>(r->payload[0]), spdlog::level::trace,
                                                  spdlog::level::critical);
                log()->log(static_cast<spdlog::level::level_enum>(level), "{}", r->payload.substr(1));
                break;
            }
            case protocol::Tag::text: answer.text.text = r->payload; break;
            case protocol::Tag::thumbnail: answer.text.thumbnail = std::string(r->payload); break;
            case protocol::Tag::page: answer.pages.images.emplace_back(r->payload); break;
            case protocol::Tag::counts:
                // Any other size leaves both counts at zero instead of reading past the payload.
                if (r->payload.size() == 16) {
                    answer.pages.tried = protocol::get_u64(r->payload.substr(0, 8));
                    answer.pages.too_tall = protocol::get_u64(r->payload.substr(8, 8));
                }
                break;
            case protocol::Tag::error: error = std::string(r->payload); break;
            case protocol::Tag::out_of_memory: out_of_memory = true; break;
            case protocol::Tag::end: complete = true; break;
        }
    }
    // Running out of memory outranks an error text, and both are reported even if the `end` record
    // never came.
    if (out_of_memory) throw CommandError(k_pdf_too_much_memory);
    if (error) {
        // The program reports an engine that did not load by this exact text. Raising the flag
        // here makes run_reader refuse later PDFs at once.
        if (*error == k_pdf_engine_unavailable) g_engine_unavailable = true;
        throw CommandError(*error);
    }
    // Without the `end` record the text or pages may be cut short, so what was gathered is dropped
    // and the exit status explains the failure.
    if (!complete) {
        const std::string reason = stop_reason(status);
        log()->warn("PDF not read: {}", reason);
        throw CommandError("Couldn't open this PDF: " + reason);
    }
    return answer;
}

asio::awaitable<Answer> run_reader(support::Runtime& runtime, const std::filesystem::path& resources_dir,
                                   const char* mode, std::string_view bytes, std::chrono::milliseconds time_limit) {
    if (g_engine_unavailable) throw CommandError(k_pdf_engine_unavailable);
    // Started by its absolute path, never looked up.
    const std::filesystem::path resources = std::filesystem::absolute(resources_dir).lexically_normal();
    const std::filesystem::path program = resources / "native-bin" / protocol::k_program;

    std::shared_ptr<support::ChildProcess> child;
    {
        // This block limits how long the app keeps its own descriptor of the input: it is needed
        // for the spawn, not for the long wait that follows.
        const support::UniqueFd input = input_file(bytes);
        support::ChildProcess::Options options;
        options.program = program;
        options.args = {mode, resources.string()};
        options.pipe_stderr = false;
        options.stdin_fd = input.get();
        try {
            child = support::ChildProcess::spawn(options);
        } catch (const std::system_error& e) {
            // exchange returns the old value, so when several calls fail at the same time only the
            // first one logs.
            if (!g_engine_unavailable.exchange(true))
                log()->error("Failed to load PDF engine library at {}: the PDF reader {} cannot start: {}",
                             pdf_engine_path(resources).string(), program.string(), e.code().message());
            throw CommandError(k_pdf_engine_unavailable);
        }
    }
    // The kill comes first because wait alone would block the shutdown until the program ended by
    // itself.
    const support::Runtime::ShutdownStop stop = runtime.on_shutdown([child] {
        child->kill();
        child->wait();
    });

    const auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor out(executor, child->take_stdout());
    // Shared, not a plain local: cancelling the timer only queues its handler, which may run after
    // this coroutine's frame is gone.
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    asio::steady_timer timer(executor, time_limit);
    timer.async_wait([child, timed_out](const boost::system::error_code& ec) {
        // A cancelled wait also arrives here, with an error set, and must not count as a timeout.
        if (ec) return;
        *timed_out = true;
        // This also ends the read loop below: once the program is gone its end of the pipe closes
        // and the pending read reports end of file.
        child->kill();
    });

    std::string answer;
    std::vector<char> block(64 * 1024);
    bool too_long = false;
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n =
            co_await out.async_read_some(asio::buffer(block), asio::redirect_error(asio::use_awaitable, ec));
        answer.append(block.data(), n);
        // End of file is the normal way out. Other read errors leave the loop too, and parse then
        // notices if the `end` record is missing.
        if (ec) break;
        // Checked after the append, so the answer can pass the limit by at most one 64 KiB block.
        if (answer.size() > protocol::k_max_answer_bytes) {
            too_long = true;
            break;
        }
    }
    timer.cancel();
    // The program ends right after its answer (or has ended): a kill only
    // makes sure, and the reaping is then immediate.
    child->kill();
    const int status = child->wait();

    // Tested before parse, which would otherwise describe the timeout's own kill as the program
    // having stopped by a signal.
    if (*timed_out) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time_limit).count();
        log()->warn("PDF not read within {} s: the PDF reader was stopped", seconds);
        throw CommandError("Couldn't open this PDF: reading it takes more than " + std::to_string(seconds) +
                           (seconds == 1 ? " second" : " seconds"));
    }
    if (too_long) throw CommandError("Couldn't open this PDF: its text is larger than 1 GiB");
    co_return parse(answer, status);
}

}  // namespace

// Nothing runs until the result is awaited, so whatever `resources_dir` and `bytes` refer to must
// still exist then.
asio::awaitable<PdfText> read_pdf_text_apart(support::Runtime& runtime, const std::filesystem::path& resources_dir,
                                             std::string_view bytes, std::chrono::milliseconds time_limit) {
    Answer answer = co_await run_reader(runtime, resources_dir, "text", bytes, time_limit);
    co_return std::move(answer.text);
}

asio::awaitable<PdfPages> render_pdf_page_apart(support::Runtime& runtime, const std::filesystem::path& resources_dir,
                                                std::string_view bytes, std::chrono::milliseconds time_limit) {
    Answer answer = co_await run_reader(runtime, resources_dir, "pages", bytes, time_limit);
    co_return std::move(answer.pages);
}

}  // namespace vorn::documents
