// The chat reply readers (chat completions and the backend's Claude stream)
// and the line reader under them: a body read in blocks of any size gives the
// same texts, end and usage as the body read whole, every line is valid
// UTF-8, and nothing throws. The first byte sets the block size.
#include "chat/chat_stream.hpp"
#include "chat/claude_chat.hpp"
#include "chat/line_buffer.hpp"
#include "support/text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Aborting makes a broken rule end the process, which a fuzzer records as a crash together with
// the input. Unlike assert, it also works in builds with NDEBUG.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

bool is_utf8(std::string_view text) { return vorn::support::to_valid_utf8(text) == text; }

// Each pass gets its own parser along with what came out of it, so nothing carries over between
// the two ways of cutting.
template <class Parser>
struct Read {
    std::vector<std::string> texts;
    bool done = false;
    Parser parser;
};

template <class Parser>
void read(Read<Parser>& r, std::string_view body, std::size_t block) {
    auto emit = [&](const std::string& text) {
        check(is_utf8(text), "a text is not UTF-8");
        r.texts.push_back(text);
    };
    // Feeding stops once the parser reports the end, and the rest of the body is not read. The
    // last block may be shorter, as substr stops at the end of the body.
    for (std::size_t at = 0; at < body.size() && !r.done; at += block) r.done = r.parser.on_block(body.substr(at, block), emit);
}

std::vector<std::string> lines_of(std::string_view body, std::size_t block) {
    vorn::chat::LineBuffer buffer;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < body.size(); at += block) {
        buffer.append(body.substr(at, block));
        // One block can complete several lines or none, so the buffer is emptied of finished lines
        // before the next append. Whatever next_line has not handed out by the end is missing from
        // the result.
        while (auto line = buffer.next_line()) {
            check(is_utf8(*line), "a line is not UTF-8");
            check(line->find('\n') == std::string::npos, "a line holds a line feed");
            lines.push_back(std::move(*line));
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorn::chat;
    if (size == 0) return 0;
    // The block size runs from 1 to 61: a first byte of 61 gives 1, and 200 gives 18. It must not
    // be 0, or the reading loops would never advance.
    const std::size_t block = 1 + data[0] % 61;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    // A block of body.size() + 1 is longer than the body, so the first reading takes it in a
    // single piece and serves as the reference for the second.
    check(lines_of(body, body.size() + 1) == lines_of(body, block), "lines depend on how the body was cut");

    Read<ChatStreamParser> chat_whole, chat_blocks;
    read(chat_whole, body, body.size() + 1);
    read(chat_blocks, body, block);
    // The lists are compared entry by entry, so the same characters split into different texts
    // would fail as well.
    check(chat_whole.texts == chat_blocks.texts && chat_whole.done == chat_blocks.done, "chat texts depend on the cut");
    check(chat_whole.parser.finish_reason() == chat_blocks.parser.finish_reason(), "chat end depends on the cut");
    check(chat_whole.parser.usage() == chat_blocks.parser.usage(), "chat usage depends on the cut");

    // The same bytes go to this parser whatever format they resemble, so it also meets input
    // shaped for the other one.
    Read<ClaudeStreamParser> claude_whole, claude_blocks;
    read(claude_whole, body, body.size() + 1);
    read(claude_blocks, body, block);
    check(claude_whole.texts == claude_blocks.texts && claude_whole.done == claude_blocks.done,
          "Claude texts depend on the cut");
    check(claude_whole.parser.usage() == claude_blocks.parser.usage(), "Claude usage depends on the cut");
    return 0;
}
