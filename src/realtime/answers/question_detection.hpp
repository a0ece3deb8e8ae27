#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::chat {
class StreamedReply;
}

namespace vorn::realtime {

// The final result of the question-detection service for one speech turn.
struct Answer {
    std::optional<std::string> question;  // as the service worded it
    std::vector<std::string> cues;        // the accepted cues
    std::string answer;

    bool operator==(const Answer&) const = default;
};

// The service found nothing to answer in the turn.
struct NoAnswer {
    bool operator==(const NoAnswer&) const = default;
};

// A failed reply; the code reaches only the log.
struct ReplyError {
    std::string code;

    bool operator==(const ReplyError&) const = default;
};

using AnswerResult = std::variant<ReplyError, NoAnswer, Answer>;

inline constexpr std::size_t k_max_pending_line_bytes = 200000;
inline constexpr std::size_t k_max_answer_utf16_units = 24000;
inline constexpr std::size_t k_max_question_utf16_units = 1500;

// Empty after trimming White_Space, or longer than 1,500 UTF-16 code units.
bool is_invalid_question(std::string_view text);

// The text elements of an array, in order; anything else is skipped.
std::vector<std::string> collect_cue_texts(const nlohmann::json& array);

// Reads {"selectionVersion": 6, "content": "<the answer object as JSON text>"}.
AnswerResult read_answer_contract(const nlohmann::json& value);

// The code of a service "error" event's `reason` (null when it is missing).
std::string server_error_code(const nlohmann::json& reason);

// A Content-Type value of tabs and visible ASCII that begins with "text/event-stream".
bool is_event_stream(const std::optional<std::string>& content_type);

// A reply that is one JSON document holding the contract.
AnswerResult read_json_reply(std::string_view body);

// Runs for every non-empty streamed answer text; a code ends the reply with it.
using DeltaStep = std::function<std::optional<std::string>(const std::string& delta)>;

// Cuts an event-stream body into lines as its chunks arrive (bytes wait for
// their line feed, so a character split across chunks is decoded whole) and
// reads each "data: " line as one event.
class AnswerStreamReader {
public:
    explicit AnswerStreamReader(DeltaStep delta_step) : m_delta_step(std::move(delta_step)) {}

    // The result once the chunk settles the reply; nothing to keep reading.
    // Nothing more may be fed after a result.
    std::optional<AnswerResult> feed(std::string_view chunk);

    // The body ended without a result.
    AnswerResult finish() const;

    const std::string& streamed_text() const { return m_streamed; }

private:
    std::optional<AnswerResult> read_line(std::string_view line);

    DeltaStep m_delta_step;
    std::string m_buffer;
    std::string m_streamed;
    std::size_t m_streamed_units = 0;  // UTF-16 length of m_streamed
};

// Reads the reply of a turn request whose head has arrived: the status, then
// an event stream or one JSON document. Logs the rejected status.
boost::asio::awaitable<AnswerResult> read_answer_reply(chat::StreamedReply& reply, const DeltaStep& delta_step);

}  // namespace vorn::realtime
