// The turn-answer reply reader: an event-stream body read whole and read in
// blocks of any size gives the same result and the same streamed deltas, a
// JSON reply body reads without throwing, and the Content-Type check never
// fails. The first byte sets the block size; the rest is the body, whose
// first line is also tried as a Content-Type.
#include "realtime/answers/question_detection.hpp"
#include "support/text.hpp"
#include "support/unicode_text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool is_utf8(std::string_view text) { return vorn::support::to_valid_utf8(text) == text; }

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

struct Read {
    vorn::realtime::AnswerResult result;
    std::string deltas;
};

Read read_stream(std::string_view body, std::size_t block) {
    Read read{vorn::realtime::NoAnswer{}, {}};
    vorn::realtime::AnswerStreamReader reader([&](const std::string& delta) -> std::optional<std::string> {
        check(!delta.empty(), "an empty delta went out");
        check(is_utf8(delta), "a delta is not UTF-8");
        read.deltas += delta;
        return std::nullopt;
    });
    for (std::size_t at = 0; at < body.size(); at += block) {
        if (auto result = reader.feed(body.substr(at, block))) {
            read.result = std::move(*result);
            return read;
        }
    }
    read.result = reader.finish();
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorn::realtime;
    if (size == 0) return 0;
    const std::size_t block = 1 + data[0] % 97;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const Read whole = read_stream(body, body.size() + 1);
    const Read blocks = read_stream(body, block);
    check(whole.result == blocks.result, "the result depends on how the body was cut");
    check(whole.deltas == blocks.deltas, "the deltas depend on how the body was cut");
    if (const auto* answer = std::get_if<Answer>(&whole.result)) {
        check(!answer->answer.empty(), "an empty answer");
        check(is_utf8(answer->answer), "an answer is not UTF-8");
    }

    const AnswerResult json = read_json_reply(body);
    if (const auto* answer = std::get_if<Answer>(&json)) {
        check(vorn::support::utf16_length(answer->answer) <= k_max_answer_utf16_units, "an answer over the limit");
        for (const auto& cue : answer->cues) check(is_utf8(cue), "a cue is not UTF-8");
    }
    (void)is_event_stream(std::string(body.substr(0, body.find('\n'))));
    return 0;
}
