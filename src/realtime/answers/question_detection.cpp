/*
 * Turns the service's reply into an answer, a finding that there is none, or an error code. A
 * reply with a success status is read either as one JSON document or as an event stream, and both
 * routes end in read_answer_contract, so they accept the same shape. On the stream route,
 * AnswerStreamReader gathers chunks into lines, hands text deltas to the caller as they arrive,
 * and checks their sum against the completed answer. The first result or error ends the reading.
 */
#include "realtime/answers/question_detection.hpp"

#include "chat/line_buffer.hpp"
#include "chat/streamed_reply.hpp"
#include "realtime/answers/answer_cues.hpp"
#include "support/unicode_text.hpp"
#include "support/log.hpp"
#include "support/strict_json.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <utility>

namespace vorn::realtime {
namespace {

using json = nlohmann::json;

auto log() { return support::logger("vorn::realtime::end_of_turn"); }

ReplyError fail(std::string code) { return ReplyError{std::move(code)}; }

// U8_NEXT moves the offset past one character and gives a negative value for an ill-formed
// sequence. Empty text is valid.
bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) return false;
    }
    return true;
}

// The number must be stored as an integer: 6 passes, while 6.0 and the text "6" do not.
bool is_integer_six(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 6;
    if (value.is_number_integer()) return value.get<std::int64_t>() == 6;
    return false;
}

bool is_text_or_null(const json& value) { return value.is_string() || value.is_null(); }

// Null pointer means the member is absent; a member whose value is JSON null still gives a
// pointer. It points into the object and must not outlive it.
const json* member(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

// The limit counts UTF-16 units of the untrimmed text, so a character outside the basic plane
// counts as two. A text exactly at the limit is accepted.
bool is_invalid_question(std::string_view text) {
    return support::trim_white_space(text).empty() || support::utf16_length(text) > k_max_question_utf16_units;
}

std::vector<std::string> collect_cue_texts(const json& array) {
    std::vector<std::string> texts;
    if (!array.is_array()) return texts;
    for (const auto& element : array)
        if (element.is_string()) texts.push_back(element.get<std::string>());
    return texts;
}

// The outer object carries the version and a "content" string, which is itself a JSON document
// with the question, answer and cues. The version is checked first, so an unknown contract is
// reported as such and not as a bad body.
AnswerResult read_answer_contract(const json& value) {
    if (!value.is_object()) return fail("unsupported_contract");
    const json* version = member(value, "selectionVersion");
    if (!version || !is_integer_six(*version)) return fail("unsupported_contract");

    const json* content = member(value, "content");
    if (!content || !content->is_string()) return fail("invalid_body");
    json object;
    try {
        // A member named twice is refused here, at any depth.
        object = support::parse_strict_json(content->get_ref<const std::string&>());
    } catch (const std::exception&) {
        return fail("invalid_body");
    }
    if (!object.is_object() || !object.contains("answer")) return fail("invalid_body");

    const json* question = member(object, "question");
    const json& answer = object["answer"];
    if ((question && !is_text_or_null(*question)) || !is_text_or_null(answer)) return fail("invalid_body");
    // A question that is present must be null exactly when the answer is. A null question with the
    // answer "Yes" is refused, while "Yes" with no question member passes and leaves the result's
    // question unset.
    if (question && question->is_null() != answer.is_null()) return fail("invalid_body");
    if (question && question->is_string() && is_invalid_question(question->get_ref<const std::string&>()))
        return fail("invalid_body");

    std::vector<std::string> candidates;
    // Cues are optional: a missing member or one that is not an array gives no candidates and does
    // not fail the reply.
    if (const json* cues = member(object, "cues"); cues && cues->is_array()) candidates = collect_cue_texts(*cues);

    if (answer.is_null()) return NoAnswer{};
    const auto& text = answer.get_ref<const std::string&>();
    if (support::trim_white_space(text).empty() || support::utf16_length(text) > k_max_answer_utf16_units)
        return fail("invalid_body");

    Answer result;
    if (question && question->is_string()) result.question = question->get<std::string>();
    result.cues = select_answer_cues(text, candidates);
    result.answer = text;
    return result;
}

// Maps the reasons listed here to their own codes; another text, or a value that is not a string,
// becomes "stream_failed".
std::string server_error_code(const json& reason) {
    static constexpr std::pair<std::string_view, const char*> k_codes[] = {
        {"timeout", "server_timeout"},
        {"output_limit", "server_output_limit"},
        {"content_filter", "server_content_filter"},
        {"invalid_output", "server_invalid_output"},
        {"stream_mismatch", "server_stream_mismatch"},
        {"provider_stream", "server_provider_stream"},
        {"provider_health", "server_provider_health"},
        {"incomplete_output", "server_incomplete_output"},
    };
    if (!reason.is_string()) return "stream_failed";
    const auto& text = reason.get_ref<const std::string&>();
    for (const auto& [name, code] : k_codes)
        if (text == name) return code;
    return "stream_failed";
}

// A parameter after the media type is accepted, as in "text/event-stream; charset=utf-8". A
// control character other than tab, or a byte outside ASCII, rules the value out.
bool is_event_stream(const std::optional<std::string>& content_type) {
    if (!content_type) return false;
    for (unsigned char c : *content_type)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return content_type->starts_with("text/event-stream");
}

AnswerResult read_json_reply(std::string_view body) {
    json document = support::parse_json_or_discarded(body);
    if (document.is_discarded()) return fail("invalid_body");
    return read_answer_contract(document);
}

// Takes the complete lines out of the buffer and keeps the rest for the next chunk. With 7 bytes
// waiting and the chunk "}\n\nda", the search starts at 7, the lines end at 8 and 9, 10 bytes are
// erased and "da" stays. A result returns before the erase, so the reader must not be fed again
// after one.
std::optional<AnswerResult> AnswerStreamReader::feed(std::string_view chunk) {
    std::size_t from = m_buffer.size();  // the bytes before hold no line feed
    m_buffer.append(chunk);
    std::size_t start = 0;
    std::optional<AnswerResult> result;
    for (std::size_t end; !result && (end = m_buffer.find('\n', from)) != std::string::npos; from = start) {
        result = read_line(std::string_view(m_buffer).substr(start, end + 1 - start));
        start = end + 1;
    }
    if (result) return result;
    m_buffer.erase(0, start);
    // Only the bytes still waiting for their line feed count against the limit.
    if (m_buffer.size() > k_max_pending_line_bytes) return fail("stream_limit");
    return std::nullopt;
}

// Called when the body ends without a result. An empty buffer means it stopped between lines;
// leftover bytes mean a line was cut off, and they are not parsed.
AnswerResult AnswerStreamReader::finish() const {
    return fail(m_buffer.empty() ? "incomplete_stream" : "invalid_stream");
}

std::optional<AnswerResult> AnswerStreamReader::read_line(std::string_view line) {
    // Checked on the whole line because a chunk may end inside a character, which would look
    // ill-formed on its own.
    if (!is_valid_utf8(line)) return fail("invalid_stream");
    // Each data line is one whole event; lines are never joined.
    const auto data = chat::event_data(support::trim_white_space(line));
    if (!data) return std::nullopt;
    const json event = support::parse_json_or_discarded(*data);
    if (event.is_discarded()) return fail("invalid_stream");
    const json* type = event.is_object() ? member(event, "type") : nullptr;
    if (!type || !type->is_string()) return fail("invalid_stream");
    const auto& kind = type->get_ref<const std::string&>();

    if (kind == "answer_delta") {
        const json* delta = member(event, "delta");
        if (!delta || !delta->is_string()) return fail("invalid_stream");
        const auto& text = delta->get_ref<const std::string&>();
        m_streamed += text;
        m_streamed_units += support::utf16_length(text);
        // The total is checked before the delta step runs, so text that passes the limit is not
        // handed on.
        if (m_streamed_units > k_max_answer_utf16_units) return fail("stream_limit");
        if (text.empty()) return std::nullopt;
        // A code returned by the step stops the stream and becomes its error.
        if (auto code = m_delta_step(text)) return fail(std::move(*code));
        return std::nullopt;
    }
    if (kind == "completed") {
        const json* response = member(event, "response");
        // A missing response is passed as null, which the contract refuses as unsupported.
        AnswerResult result = read_answer_contract(response ? *response : json());
        if (std::holds_alternative<ReplyError>(result)) return result;
        const std::string expected = std::holds_alternative<Answer>(result) ? std::get<Answer>(result).answer : "";
        // The deltas, joined and trimmed, must equal the final answer: "Yes" and ".\n" match
        // "Yes.". With no answer the expected text is empty, so only white space may have been
        // streamed.
        if (support::trim_white_space(m_streamed) != expected) return fail("invalid_stream");
        return result;
    }
    if (kind == "error") {
        const json* reason = member(event, "reason");
        return fail(server_error_code(reason ? *reason : json()));
    }
    return fail("invalid_stream");
}

// Both references are used across suspensions, so the caller keeps the reply and the step alive
// until the coroutine ends.
boost::asio::awaitable<AnswerResult> read_answer_reply(chat::StreamedReply& reply, const DeltaStep& delta_step) {
    if (reply.status() < 200 || reply.status() > 299) {
        log()->warn("[realtime][end-of-turn] rejected status={}", reply.status());
        co_return fail("http_rejected");
    }
    std::optional<std::string> content_type;
    for (const auto& [name, value] : reply.headers())
        if (name == "content-type") {
            content_type = value;
            break;
        }
    // Without a content type the body is also read whole as JSON, and the delta step is not
    // called.
    if (!is_event_stream(content_type)) {
        auto whole = co_await reply.read_whole();
        co_return read_json_reply(whole.body);
    }

    AnswerStreamReader reader(delta_step);
    // Blocks may split lines anywhere; the loop ends at the reader's first result, a transport
    // failure or the end of the body.
    for (;;) {
        auto item = co_await reply.next();
        switch (item->kind) {
            case chat::BodyItem::Kind::block:
                if (auto result = reader.feed(item->bytes)) co_return std::move(*result);
                break;
            case chat::BodyItem::Kind::failure: co_return fail("transport");
            case chat::BodyItem::Kind::end: co_return reader.finish();
        }
    }
}

}  // namespace vorn::realtime
