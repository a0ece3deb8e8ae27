#pragma once

#include "support/http.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::notes {

// A session record: a short title and simple HTML content whose
// `<vorn-ref seg="N"></vorn-ref>` elements cite line N of the transcript.
struct Summary {
    std::string title;
    std::string content;
};

inline constexpr const char* k_note_summary_path = "/api/ai/openai/stream";
inline constexpr const char* k_note_summary_model = "gpt-4o-mini";
inline constexpr std::chrono::milliseconds k_note_summary_timeout{90'000};

inline constexpr const char* k_not_authenticated = "Not authenticated";
inline constexpr const char* k_empty_note_summary = "Empty note summary";
inline constexpr const char* k_invalid_summary_format = "Invalid summary format";
inline constexpr const char* k_empty_summary = "Empty summary";

// The session-record prompt, the system text when there is no instruction.
std::string_view note_summary_prompt();

// The prompt, followed by the user's preference when `instruction` is not blank.
std::string note_summary_system_text(std::string_view instruction);

// The transcript's lines: split at each line feed, a carriage return just
// before it dropped too; a final line feed starts no empty line, empty lines
// inside count.
std::vector<std::string_view> transcript_lines(std::string_view transcript);

// Line i as "[i] " and the line, joined by line feeds, no final one.
std::string numbered_transcript(std::string_view transcript);

// The POST of the summary: the common backend headers with the token as given,
// the JSON body with the model, the two messages and "stream", and the limit
// on the whole exchange.
support::http::Request note_summary_request(std::string_view transcript, const std::string& token,
                                            std::string_view instruction,
                                            std::chrono::milliseconds timeout = k_note_summary_timeout);

// The text read as exactly one record: an object with exactly the string
// members "title" and "content" (a key given twice refused), or an array of
// two strings. Only white space may surround it.
std::optional<Summary> read_summary_record(std::string_view text);

// The content's segment references rewritten as empty elements with their
// number, or dropped when the number is not a line of the transcript; every
// "</vorn-ref>" removed; an unclosed "<vorn-ref" ends the content.
std::string clean_segment_references(std::string_view content, std::size_t line_count);

// The collected reply made into the returned record: trimmed, read, checked
// for blank members, and its content cleaned. Throws CommandError with
// "Empty note summary", "Invalid summary format" or "Empty summary".
Summary finish_summary(std::string_view collected, std::size_t line_count);

// Asks the backend for the session record of `transcript`. A blank token
// fails "Not authenticated" before anything else; the HTTP client's text, the
// stream reader's and finish_summary's errors are thrown as CommandError.
boost::asio::awaitable<Summary> request_note_summary(App& app, std::string transcript, std::string token,
                                                     std::string instruction,
                                                     std::chrono::milliseconds timeout = k_note_summary_timeout);

// {"title", "content"}, in that order.
nlohmann::ordered_json summary_json(const Summary& summary);

}  // namespace vorn::notes
