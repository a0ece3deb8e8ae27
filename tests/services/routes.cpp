/*
 * Answers HTTP requests from two tables that match method and path. The built-in handlers see the
 * request and the session tokens and return canned or echoed replies, with a refusal as an
 * ordinary 400 or 401 reply; when no row matches, builtin_reply returns nothing and leaves the
 * answer to its caller. The control handlers change or read the TestServices object, and report
 * bad input by throwing BadControlRequest, which control_reply turns into a 400. Streamed answers
 * are built as a list of JSON events first and then become the reply's chunks.
 */
#include "services/routes.hpp"
#include "services/update_feed.hpp"

#include "services/realtime_stand_in.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace vorn::test_services {
namespace {

using json = nlohmann::json;

Reply unauthorized() { return Reply::json(401, {{"code", "UNAUTHORIZED"}, {"message", "invalid session"}}); }

// Null for a body that is not a JSON object: the endpoints then answer as to a wrong value.
json body_object(const RecordedRequest& request) {
    // With exceptions off, malformed text gives a discarded value. That is not an object, so bad
    // JSON, an array and a bare number all end up as null.
    json body = json::parse(request.body, nullptr, false);
    return body.is_object() ? body : json();
}

// The type is tested before get_ref, which throws on a value that is not a string. A missing
// member or one of another type simply counts as unequal.
bool member_equals(const json& body, const char* name, const std::string& expected) {
    if (!body.is_object()) return false;
    auto it = body.find(name);
    return it != body.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// A bearer token the services take.
bool authorized(const RecordedRequest& request, const SessionTokens& tokens) {
    const auto header = request.header("authorization");
    constexpr std::string_view bearer = "Bearer ";
    // The prefix is matched with its exact case and its one blank; what follows these 7 characters
    // goes to the token check unchanged.
    return header && header->starts_with(bearer) && tokens.accepts(std::string_view(*header).substr(bearer.size()));
}

// For the refresh call, which carries its token in the body instead of the Authorization header.
bool member_accepted(const json& body, const char* name, const SessionTokens& tokens) {
    if (!body.is_object()) return false;
    auto it = body.find(name);
    return it != body.end() && it->is_string() && tokens.accepts(it->get_ref<const std::string&>());
}

// The same fixed user comes back for any accepted token.
Reply get_session(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!authorized(request, tokens)) return unauthorized();
    return Reply::json(200, {{"user", {{"id", "user-1"}, {"email", "user@example.com"}, {"name", "Test User"}}}});
}

Reply refresh_session(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!member_accepted(body_object(request), "token", tokens)) return unauthorized();
    // The new token comes from the shared mint.
    return Reply::json(200, {{"session", {{"token", tokens.mint.mint()}}}});
}

Reply exchange_code(const RecordedRequest& request, const SessionTokens& tokens) {
    // No session token is asked for here, since the caller is just signing in. The code must be
    // the one that sign_in_page puts into its link, so the two texts have to change together.
    if (!member_equals(body_object(request), "code", "test-code"))
        return Reply::json(400, {{"code", "INVALID_CODE"}, {"message", "unknown code"}});
    return Reply::json(200, {{"token", tokens.mint.mint()}});
}

// The stand-in for the browser sign-in: it hands the app the code that the
// exchange endpoint accepts, as the real page does once the user signed in.
Reply sign_in_page(const RecordedRequest&, const SessionTokens&) {
    // The script follows the page's own link on load, so the sign-in goes on without a click; the
    // visible link remains for a browser that does not follow it by itself.
    return Reply::text(200,
                       "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head>"
                       "<body><h1>Sign in to Vorn</h1><p>Local test services: no account is needed.</p>"
                       "<p><a id=\"open\" href=\"vorn://auth?code=test-code\">Open Vorn</a></p>"
                       "<script>location.href = document.getElementById('open').href;</script></body></html>",
                       "text/html; charset=utf-8");
}

// The realtime credential mint. A refused token gets the backend's 401 with
// its code in "x-error-code"; a body without the model is a validation error;
// otherwise a fresh reservation id comes with a client secret, nested as the
// provider's session object nests it.
Reply realtime_session(const RecordedRequest& request, const SessionTokens& tokens) {
    // The token is checked before the body, so a request with both wrong gets the 401.
    if (!authorized(request, tokens)) {
        Reply reply = unauthorized();
        reply.headers.emplace_back("x-error-code", "UNAUTHORIZED");
        return reply;
    }
    const json body = body_object(request);
    if (!member_equals(body, "model", "gpt-realtime-2.1-mini")) {
        Reply reply = Reply::json(400, {{"code", "VALIDATION_ERROR"}, {"message", "unknown model"}});
        reply.headers.emplace_back("x-error-code", "VALIDATION_ERROR");
        return reply;
    }
    // Lives as long as the process and is not set back by the control reset, so numbers do not
    // repeat between tests. It is atomic so that requests handled at the same time get different
    // numbers.
    static std::atomic<unsigned> minted{0};
    // Incremented once and kept, so that the secret and the reservation share a number: the first
    // request gets "test-client-secret-1" and "test-reservation-1".
    const std::string n = std::to_string(++minted);
    return Reply::json(200, {{"session", {{"client_secret", {{"value", std::string(RealtimeStandIn::k_minted_secret_prefix) + n}}}}},
                             {"reservationId", "test-reservation-" + n}});
}

// ---- chat streams ----

// The text of the conversation's last message, or "" without one.
std::string last_message_text(const json& body) {
    if (!body.is_object()) return "";
    auto messages = body.find("messages");
    if (messages == body.end() || !messages->is_array() || messages->empty()) return "";
    const json& last = messages->back();
    // Content given as a list of parts is not a string and therefore counts as no text.
    if (!last.is_object() || !last.contains("content") || !last["content"].is_string()) return "";
    return last["content"].get<std::string>();
}

// "Echo: " and the question, cut after each blank: the deltas of a streamed answer.
std::vector<std::string> echo_deltas(const std::string& question) {
    // For the question "Why us" the pieces are "Echo: ", "Why " and "us". An empty question still
    // gives the one piece "Echo: ".
    const std::string answer = "Echo: " + question;
    std::vector<std::string> deltas;
    std::size_t from = 0;
    while (from < answer.size()) {
        std::size_t blank = answer.find(' ', from);
        // The blank stays at the end of its piece, so joining the pieces gives the answer back
        // exactly. It also makes each piece at least one character long, which keeps the loop
        // moving.
        std::size_t to = blank == std::string::npos ? answer.size() : blank + 1;
        deltas.push_back(answer.substr(from, to - from));
        from = to;
    }
    return deltas;
}

// Sends each event as one server-sent "data:" line closed by an empty line. dump() escapes line
// breaks inside strings, so an event cannot spill over into a second line. The end marker follows
// even when the list is empty.
Reply event_stream(const std::vector<json>& events) {
    Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
    for (const auto& event : events) reply.chunks.emplace_back(std::chrono::milliseconds(0), "data: " + event.dump() + "\n\n");
    reply.chunks.emplace_back(std::chrono::milliseconds(0), "data: [DONE]\n\n");
    return reply;
}

// ---- practice ----

// The system message of a chat request, or "".
std::string system_message_text(const json& body) {
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return "";
    // Takes the first system message with string content wherever it stands in the list, whereas
    // system_text looks at the first message alone.
    for (const auto& m : body["messages"])
        if (m.is_object() && m.value("role", "") == "system" && m.contains("content") && m["content"].is_string())
            return m["content"].get<std::string>();
    return "";
}

// The practice request that the user message carries, or null.
json practice_record(const json& body) {
    // The user message is itself JSON text inside the request's JSON, hence the second parse. An
    // ordinary question fails it and gives null.
    json record = json::parse(last_message_text(body), nullptr, false);
    return record.is_object() ? record : json();
}

// A missing member, another type and a null record all lead to the fallback; a string that is
// present but empty is returned as it is.
std::string record_text(const json& record, const char* key, const char* fallback) {
    return record.is_object() && record.contains(key) && record[key].is_string() ? record[key].get<std::string>()
                                                                                   : fallback;
}

// At most 60 bytes of a text, never cut inside a character, so that a long
// target still gives texts within the replies' limits.
std::string shortened(const std::string& text) {
    // The loop below steps back while the byte after the cut is a UTF-8 continuation byte. With a
    // three-byte character at bytes 58 to 60, the cut moves from 60 to 58 and the whole character
    // is dropped. A text of 60 bytes or fewer skips the loop. A split character would make the
    // later dump() throw.
    std::size_t end = std::min<std::size_t>(text.size(), 60);
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// What a model would answer to the three practice prompts: a prep sheet, a
// review of a spoken practice, or the partner's next question or review.
std::optional<json> practice_content(const json& body) {
    const std::string system = system_message_text(body);
    const json record = practice_record(body);
    // Found before the prompt is known, and harmless for other requests: without a record it is
    // just "the role".
    const std::string target = shortened(record_text(record, "target", "the role"));
    // The opening words of the system prompt choose the answer. If none of the three openings
    // match, the result is empty and openai_stream goes on to its echo.
    if (system.starts_with("You are Vorn's preparation coach.")) {
        return json{{"overview", "Prepare for " + target + ": know the company and the role."},
                    {"likelyQuestions", {"Why this role?", "Tell me about a project you led."}},
                    {"questionsToAsk", {"How is success measured here?"}},
                    {"stories", json::array({{{"title", "Launch"}, {"pitch", "I shipped a product on time."}}})},
                    {"watchOuts", {"Explain the gap in your CV."}}};
    }
    if (system.starts_with("You are Vorn's practice coach.")) {
        return json{{"summary", "You answered clearly for " + target + "."},
                    {"strengths", {"Clear structure"}},
                    {"gaps", {"Few figures"}},
                    {"priorities", {"Quantify your results"}},
                    {"questions", json::array({{{"question", "Why this role?"}, {"note", "Good motivation."},
                                                {"retry", false}}})},
                    {"followUp", ""}};
    }
    if (system.starts_with("You are Vorn's text-only practice partner.")) {
        if (system.find("The practice is over.") != std::string::npos)
            return json{{"text", "**Review**: you stayed concrete about " + target + "."}};
        // Numbers the next question after the exchanges so far: two exchanges give "Question 3",
        // and a missing list gives "Question 1".
        std::size_t n = 1;
        if (record.is_object() && record.contains("exchanges") && record["exchanges"].is_array())
            n = record["exchanges"].size() + 1;
        return json{{"text", "Question " + std::to_string(n) + ": what draws you to " + target + "?"}};
    }
    return std::nullopt;
}

// A model's content as the relay streams it: deltas of a few characters,
// never cut inside one, the finish reason, the usage, then "[DONE]".
Reply practice_stream(const std::string& content) {
    std::vector<json> events;
    std::size_t from = 0;
    while (from < content.size()) {
        // A piece is 24 bytes, and the loop below moves its end forward past continuation bytes,
        // so that valid UTF-8 yields at most 27. Moving forward instead of back means that a piece
        // is never empty and the loop always ends.
        std::size_t to = std::min(content.size(), from + 24);
        while (to < content.size() && (static_cast<unsigned char>(content[to]) & 0xC0) == 0x80) ++to;
        events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"content", content.substr(from, to - from)}}},
                                                    {"finish_reason", nullptr}}})}});
        from = to;
    }
    // The finish reason travels in an event of its own with an empty delta, after the content is
    // complete.
    events.push_back({{"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})}});
    // The usage event has no choices, so a reader must not expect a first choice in it. The
    // numbers are fixed and do not depend on the content.
    events.push_back({{"choices", json::array()}, {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}});
    return event_stream(events);
}

// The company research: a short text about the company or the address, with
// the pages it drew on.
Reply company_research(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!authorized(request, tokens)) return unauthorized();
    const json body = body_object(request);
    // A null body gives "" here too, so malformed JSON ends in the same 400 as a request that
    // names neither.
    const std::string company = record_text(body, "company", "");
    const std::string url = record_text(body, "url", "");
    if (company.empty() && url.empty())
        return Reply::json(400, {{"code", "VALIDATION_ERROR"}, {"message", "company or url required"}});
    // The company name wins when both are given.
    const std::string name = company.empty() ? url : company;
    return Reply::json(200, {{"contextText", name + " builds software; the research found its mission and products."},
                             {"sources", json::array({{{"title", name + " home"}, {"url", "https://example.com/"}},
                                                      {{"title", name + " careers"}, {"url", "https://example.com/jobs"}}})}});
}

// ---- note summaries ----

// The first line of the session-record prompt: a system message that begins
// with it asks for a note summary.
constexpr std::string_view k_note_prompt_start =
    "Write a faithful, useful session record from the supplied transcript only.";

std::string system_text(const json& body) {
    if (!body.is_object()) return "";
    auto messages = body.find("messages");
    if (messages == body.end() || !messages->is_array() || messages->empty()) return "";
    // The prompt must be the very first message; a system message further down does not lead to a
    // note summary.
    const json& first = messages->front();
    if (!first.is_object() || first.value("role", "") != "system" || !first.contains("content") ||
        !first["content"].is_string())
        return "";
    return first["content"].get<std::string>();
}

// Works one character at a time, so the ampersand of an entity it has just written is not escaped
// again. Quotes are left as they are: the result is fit for text between tags, not for an
// attribute value.
std::string html_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            default: out += c;
        }
    }
    return out;
}

// A record of the numbered lines: a title and a paragraph quoting line 0 with
// its reference, as the model writes it (self-closing).
json note_record(const std::string& numbered) {
    // The lines "[0] Hello" and "[1] Bye" give a paragraph that quotes "Hello" and a count of 2.
    std::size_t lines = 0;
    std::string first;
    std::size_t from = 0;
    // The comparison includes the end of the text, so an empty text counts as one line, and a line
    // break at the very end adds an empty line to the count.
    while (from <= numbered.size()) {
        std::size_t end = numbered.find('\n', from);
        if (end == std::string::npos) end = numbered.size();
        std::string line = numbered.substr(from, end - from);
        if (lines == 0) {
            // Cuts the number off the first line by looking for the first closing bracket with a
            // blank after it. A line without that mark is quoted whole.
            const std::size_t mark = line.find("] ");
            first = mark == std::string::npos ? line : line.substr(mark + 2);
        }
        ++lines;
        // For the last line `end` is the text's size, so this goes one past it and ends the loop.
        from = end + 1;
    }
    // The transcript's text is escaped before it is put between the tags, so that signs in it are
    // not read as markup.
    return {{"title", "Session record"},
            {"content", "<h2>Summary</h2><p>" + html_escaped(first) + " <vorn-ref seg=\"0\"/></p><p>" +
                            std::to_string(lines) + " lines recorded.</p>"}};
}

// The text cut into deltas of at most `size` bytes, never inside a character.
std::vector<std::string> utf8_pieces(const std::string& text, std::size_t size) {
    // The size must be at least 1, because with 0 a piece would be empty and the loop would not
    // advance. A piece may exceed the size by the rest of its last character.
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t to = std::min(from + size, text.size());
        while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
        pieces.push_back(text.substr(from, to - from));
        from = to;
    }
    return pieces;
}

Reply note_summary_stream(const json& body) {
    // The record is turned into JSON text first and then cut, so a single delta is usually not
    // valid JSON: the reader has to join them before parsing.
    const std::string record = note_record(last_message_text(body)).dump();
    std::vector<json> events;
    // Opens the stream with the role and an empty content, so a reader meets a delta that adds no
    // text.
    events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"role", "assistant"}, {"content", ""}}}}})}});
    for (const auto& piece : utf8_pieces(record, 24))
        events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}})}});
    events.push_back({{"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})}});
    return event_stream(events);
}

// The chat-completions stream: one chunk per delta, the finish reason, then
// the usage in a chunk of its own, as the backend sends with include_usage.
Reply completion_stream(const std::vector<std::string>& deltas) {
    std::vector<json> events;
    // Each of these events carries a null usage, so a reader must accept the member before it
    // holds numbers.
    for (const auto& d : deltas)
        events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"content", d}}}, {"finish_reason", nullptr}}})},
                          {"usage", nullptr}});
    events.push_back({{"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})},
                      {"usage", nullptr}});
    // The number of deltas stands for the completion tokens: three deltas report 3 completion
    // tokens and 13 in total.
    const auto n = static_cast<long>(deltas.size());
    events.push_back({{"choices", json::array()},
                      {"usage", {{"prompt_tokens", 10}, {"completion_tokens", n}, {"total_tokens", 10 + n}}}});
    return event_stream(events);
}

// A request with the session-record prompt gets a session record instead, and
// one with a practice prompt what a model would answer to it.
Reply openai_stream(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!authorized(request, tokens)) return unauthorized();
    const json body = body_object(request);
    // The note prompt is tested first, then the practice prompts, and the echo takes whatever is
    // left. A body that is not an object passes both tests and is answered with "Echo: " and
    // status 200.
    if (system_text(body).starts_with(k_note_prompt_start)) return note_summary_stream(body);
    if (auto practice = practice_content(body)) return practice_stream(practice->dump());
    return completion_stream(echo_deltas(last_message_text(body)));
}

// Declared ahead because openai_vision calls it before its definition among the document replies.
Reply document_transcription();

// The vision stream answers in the same shape: "Echo: " and the prompt, but a
// document scan's transcription prompt gets a transcribed text. A body without
// an image is the backend's validation error.
Reply openai_vision(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!authorized(request, tokens)) return unauthorized();
    const json body = body_object(request);
    // Just the presence and the type of the two members are checked; the image data is not
    // decoded.
    if (!body.is_object() || !body.contains("imageData") || !body["imageData"].is_string() ||
        !body.contains("prompt") || !body["prompt"].is_string())
        return Reply::json(400, {{"code", "VALIDATION_ERROR"}, {"message", "prompt and imageData are required"}});
    const std::string prompt = body["prompt"].get<std::string>();
    // The prompt has to begin with this text exactly. With any other opening it is echoed back.
    if (prompt.starts_with("Transcribe all readable text from this document image")) return document_transcription();
    return completion_stream(echo_deltas(prompt));
}

// The backend's own Claude stream: text deltas, then one usage event.
Reply claude_stream(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!authorized(request, tokens)) return unauthorized();
    // The same pieces as in the chat echo, but each one becomes a typed event without choices.
    const auto deltas = echo_deltas(last_message_text(body_object(request)));
    std::vector<json> events;
    for (const auto& d : deltas) events.push_back({{"type", "text_delta"}, {"text", d}});
    // The output count is again the number of deltas. event_stream still adds the closing "[DONE]"
    // after this event.
    events.push_back({{"type", "usage"}, {"usage", {{"input_tokens", 10}, {"output_tokens", static_cast<long>(deltas.size())}}}});
    return event_stream(events);
}

// ---- question detection ----

// The turn of the prompt's "transcript", or "" when the body does not hold one.
std::string turn_transcript(const json& body) {
    if (!body.is_object() || !body.contains("userPrompt") || !body["userPrompt"].is_string()) return "";
    // "userPrompt" is a string that holds JSON, so it is parsed a second time. A failure here
    // gives "", which then counts as a turn without a question.
    const json prompt = json::parse(body["userPrompt"].get<std::string>(), nullptr, false);
    if (!prompt.is_object() || !prompt.contains("transcript") || !prompt["transcript"].is_string()) return "";
    return prompt["transcript"].get<std::string>();
}

// The last line of the turn that asks something, trimmed of blanks; "" when none does.
std::string asked_question(const std::string& transcript) {
    // For the lines "Hi.", "Why us? " and "Thanks." the result is "Why us?".
    std::string question;
    std::size_t from = 0;
    while (from <= transcript.size()) {
        std::size_t end = transcript.find('\n', from);
        if (end == std::string::npos) end = transcript.size();
        std::string line = transcript.substr(from, end - from);
        const auto first = line.find_first_not_of(" \t\r");
        const auto last = line.find_last_not_of(" \t\r");
        // A blank line has no first character to keep; without this test substr would get npos as
        // its start and throw.
        line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        // A later question overwrites an earlier one. The mark may stand anywhere in the line, and
        // the whole line is kept, not just the part up to the mark.
        if (line.find('?') != std::string::npos) question = line;
        from = end + 1;
    }
    return question;
}

// The question-detection stream: the answer in deltas, then "completed" with
// the selection contract. A turn without a question mark asks nothing.
Reply question_detection(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!authorized(request, tokens)) return unauthorized();
    const std::string question = asked_question(turn_transcript(body_object(request)));
    // Stays as it is when nothing was asked: the stream then has no deltas and goes straight to
    // "completed" with a null question and answer.
    json content = {{"question", nullptr}, {"answer", nullptr}, {"cues", json::array()}};
    std::vector<std::string> deltas;
    if (!question.empty()) {
        const std::string answer = "Answer: " + question;
        content = {{"question", question}, {"answer", answer}, {"cues", json::array({question})}};
        // Cut after blanks as in echo_deltas, so the joined deltas equal the "answer" member of
        // the final event.
        std::size_t from = 0;
        while (from < answer.size()) {
            std::size_t blank = answer.find(' ', from);
            std::size_t to = blank == std::string::npos ? answer.size() : blank + 1;
            deltas.push_back(answer.substr(from, to - from));
            from = to;
        }
    }
    // Built here and not through event_stream, because this stream ends with its "completed" event
    // and has no "[DONE]" after it.
    Reply reply{.headers = {{"Content-Type", "text/event-stream"}}};
    for (const auto& d : deltas)
        reply.chunks.emplace_back(std::chrono::milliseconds(0),
                                  "data: " + json{{"type", "answer_delta"}, {"delta", d}}.dump() + "\n\n");
    // "content" is the selection as JSON text inside the JSON event, so the reader parses it
    // separately.
    const json completed = {{"type", "completed"},
                            {"response", {{"selectionVersion", 6}, {"content", content.dump()}}}};
    reply.chunks.emplace_back(std::chrono::milliseconds(0), "data: " + completed.dump() + "\n\n");
    return reply;
}

// ---- documents ----

// The image transcription: a chat-completions stream whose deltas spell a
// fixed text. Tests script other texts, failures and splits.
Reply document_transcription() {
    // The pieces join to "Transcribed document text". No finish reason or usage follows, just the
    // end marker.
    std::vector<json> events;
    for (const char* d : {"Transcribed ", "document ", "text"})
        events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"content", d}}}, {"finish_reason", nullptr}}})}});
    return event_stream(events);
}

// The context summary: one line naming how many documents it was given.
Reply summarize_context(const RecordedRequest& request, const SessionTokens& tokens) {
    if (!authorized(request, tokens)) return unauthorized();
    const json body = body_object(request);
    // An empty array is accepted; a missing one or another type is refused.
    if (!body.is_object() || !body.contains("attachments") || !body["attachments"].is_array())
        return Reply::json(400, {{"code", "VALIDATION_ERROR"}, {"message", "attachments must be an array"}});
    const std::size_t count = body["attachments"].size() + (body["resumeText"].is_string() ? 1 : 0);
    return Reply::json(200, {{"summary", "Summary of " + std::to_string(count) + " documents"}});
}

// The handlers are plain function pointers with one signature, so a handler that needs neither the
// request nor the tokens, such as the sign-in page, still takes both.
struct Route {
    const char* method;
    const char* path;
    Reply (*handler)(const RecordedRequest&, const SessionTokens& tokens);
};

// A handler is reachable only through its row here. The path must match exactly, and a known path
// with another method counts as no match.
const Route k_builtin_routes[] = {
    {"GET", "/api/auth/get-session", get_session},
    {"POST", "/api/auth/electron/refresh", refresh_session},
    {"POST", "/api/auth/electron/exchange", exchange_code},
    {"GET", "/signin", sign_in_page},
    {"POST", "/api/ai/openai/stream", openai_stream},
    {"POST", "/api/ai/claude/stream", claude_stream},
    {"POST", "/api/ai/openai/vision", openai_vision},
    {"POST", "/api/ai/openai/realtime-session", realtime_session},
    {"POST", "/api/ai/openai/question-detection", question_detection},
    {"POST", "/api/context/company", company_research},
    {"POST", "/api/listen/context/summarize", summarize_context},
};

// ---- control API ----

struct BadControlRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Unlike body_object this throws on a bad body, so that a mistake in a test's control call shows
// up as a 400 instead of passing as an empty request.
json parse_control_body(const RecordedRequest& request) {
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) throw BadControlRequest("the body must be a JSON object");
    return body;
}

template <class T>
T member_or(const json& object, const char* name, T fallback) {
    // A null member counts as a missing one. A value that cannot be converted is an error that
    // names the member, so a mistyped value does not silently turn into the fallback.
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        throw BadControlRequest(std::string("wrong type for \"") + name + "\"");
    }
}

// Only the names in the list are lowered, so `lower_name` must already be in lower case or it
// cannot match.
bool has_header(const Headers& headers, std::string_view lower_name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        std::string n = h.first;
        // The lambda takes an unsigned char because tolower is undefined for negative values,
        // which a plain char may hold.
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
        return n == lower_name;
    });
}

// Raw bytes of a scripted chunk (a character cut between two chunks, bytes
// that are not UTF-8); none when the text is not padded standard Base64.
std::optional<std::string> base64_decode(std::string_view text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // An empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            std::uint32_t value = 0;
            // Padding is taken only as the third or fourth character of the last group. An equals
            // sign elsewhere falls through to the alphabet search, which does not find it, and the
            // text is refused.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
            } else {
                // Once padding has begun nothing else may follow it in the group, so "TQ=A" is
                // refused.
                if (padding > 0) return std::nullopt;
                const auto at = alphabet.find(c);
                if (at == std::string_view::npos) return std::nullopt;
                value = static_cast<std::uint32_t>(at);
            }
            // Collects four 6-bit values into 24 bits. A padding sign adds zeros, which keeps the
            // other values in place.
            group = (group << 6) | value;
        }
        // "TWE=" gives the values 19, 22 and 4 and one padding sign, so two bytes come out: "Ma".
        // With two padding signs just the first byte is written.
        out += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

// Turns one scripted reply into a Reply. Missing or null members take their defaults, so an empty
// object is a plain 200 with no body; the first bad member ends the work with a BadControlRequest.
Reply reply_from_json(const json& spec) {
    if (!spec.is_object()) throw BadControlRequest("each reply must be an object");
    Reply reply;
    reply.status = member_or<int>(spec, "status", 200);
    if (reply.status < 100 || reply.status > 999) throw BadControlRequest("status out of range");
    if (auto it = spec.find("headers"); it != spec.end() && !it->is_null()) {
        if (!it->is_object()) throw BadControlRequest("\"headers\" must be an object");
        // The headers come from a JSON object, where a name occurs once, so a script cannot send
        // the same header name twice.
        for (const auto& [name, value] : it->items()) {
            if (!value.is_string()) throw BadControlRequest("header values must be strings");
            reply.headers.emplace_back(name, value.get<std::string>());
        }
    }
    if (auto it = spec.find("body"); it != spec.end() && !it->is_null()) {
        // A string is sent as it stands and gets no content type added. Other JSON is written out
        // as text and marked as JSON, unless the script names a content type in any letter case.
        if (it->is_string()) {
            reply.body = it->get<std::string>();
        } else {
            reply.body = it->dump();
            if (!has_header(reply.headers, "content-type")) reply.headers.emplace_back("Content-Type", "application/json");
        }
    }
    reply.delay = std::chrono::milliseconds(member_or<long>(spec, "delayMs", 0));
    if (auto it = spec.find("chunks"); it != spec.end() && !it->is_null()) {
        if (!it->is_array()) throw BadControlRequest("\"chunks\" must be an array");
        for (const auto& chunk : *it) {
            if (!chunk.is_object()) throw BadControlRequest("each chunk must be an object");
            // A chunk may have both members: the bytes from "base64" are added after "data".
            // Base64 is the way to send bytes that a JSON string cannot hold.
            std::string data = member_or<std::string>(chunk, "data", "");
            if (auto raw = chunk.find("base64"); raw != chunk.end() && !raw->is_null()) {
                if (!raw->is_string()) throw BadControlRequest("\"base64\" must be a string");
                auto bytes = base64_decode(raw->get<std::string>());
                if (!bytes) throw BadControlRequest("\"base64\" is not Base64");
                data += *bytes;
            }
            // Each chunk has its own delay, separate from the reply's "delayMs" above.
            reply.chunks.emplace_back(std::chrono::milliseconds(member_or<long>(chunk, "delayMs", 0)), std::move(data));
        }
    }
    // The four faults are off unless the script asks for them, and no combination of them is
    // refused here.
    reply.drop = member_or<bool>(spec, "drop", false);
    reply.stall = member_or<bool>(spec, "stall", false);
    reply.truncate = member_or<bool>(spec, "truncate", false);
    reply.stall_body = member_or<bool>(spec, "stallBody", false);
    return reply;
}

Reply ok() { return Reply::json(200, {{"ok", true}}); }

Reply control_script(TestServices& services, const RecordedRequest& request) {
    json body = parse_control_body(request);
    auto method = member_or<std::string>(body, "method", "");
    auto path = member_or<std::string>(body, "path", "");
    if (method.empty() || path.empty()) throw BadControlRequest("\"method\" and \"path\" are required");
    auto replies_it = body.find("replies");
    if (replies_it == body.end() || !replies_it->is_array()) throw BadControlRequest("\"replies\" must be an array");
    std::vector<Reply> replies;
    // The replies are converted before the services are told anything, so an error in the third
    // one leaves what was scripted earlier untouched.
    for (const auto& spec : *replies_it) replies.push_back(reply_from_json(spec));
    services.script_sequence(std::move(method), std::move(path), std::move(replies));
    return ok();
}

Reply control_requests(TestServices& services, const RecordedRequest&) {
    // Created as an array on purpose: a default json value is null, and without requests the
    // answer must still be an empty list.
    json list = json::array();
    for (const auto& r : services.requests()) {
        json headers = json::object();
        // Repeated names are joined as HTTP joins them.
        for (const auto& [name, value] : r.headers) {
            // Names are compared with their exact case, so the same header in two spellings stays
            // as two members.
            auto it = headers.find(name);
            if (it == headers.end()) headers[name] = value;
            else *it = it->get<std::string>() + ", " + value;
        }
        // A request without this counter and one whose counter is still 0 look alike in the
        // answer: "firstBodyByteAtNs" is null for both.
        const std::int64_t sent = r.first_body_byte_sent ? r.first_body_byte_sent->load() : 0;
        list.push_back({{"method", r.method}, {"target", r.target}, {"path", r.path}, {"headers", headers},
                        {"body", r.body}, {"firstBodyByteAtNs", sent > 0 ? json(sent) : json()}});
    }
    return Reply::json(200, list);
}

Reply control_reset(TestServices& services, const RecordedRequest&) {
    services.reset();
    return ok();
}

Reply control_realtime_script(TestServices& services, const RecordedRequest& request) {
    try {
        // The body is converted in full before set_script runs, so a faulty script leaves the
        // current one in place.
        services.realtime().set_script(realtime_script_from_json(parse_control_body(request)));
    } catch (const BadControlRequest&) {
        throw;
    } catch (const std::exception& e) {
        // A wrong JSON type or a refused value arrives here as another exception type.
        // control_reply catches BadControlRequest alone, so without this step the error would
        // escape it instead of becoming a 400.
        throw BadControlRequest(e.what());
    }
    return ok();
}

Reply control_realtime_frames(TestServices& services, const RecordedRequest&) {
    json list = json::array();
    for (const auto& f : services.realtime().frames()) list.push_back({{"kind", f.kind}, {"data", f.data}});
    return Reply::json(200, list);
}

// {"secret": "..."}: the client secret the realtime stand-in accepts from now
// on, such as one the session route minted.
Reply control_realtime_secret(TestServices& services, const RecordedRequest& request) {
    json body = parse_control_body(request);
    auto it = body.find("secret");
    if (it == body.end() || !it->is_string()) throw BadControlRequest("\"secret\" must be a string");
    // From here on the secrets minted by the session route are refused unless they equal this
    // text, or until the default secret is set again.
    services.realtime().set_valid_secret(it->get<std::string>());
    return ok();
}

Reply control_valid_token(TestServices& services, const RecordedRequest& request) {
    json body = parse_control_body(request);
    // Read by hand and not with member_or, so that a missing or null token is an error and has no
    // fallback.
    auto it = body.find("token");
    if (it == body.end() || !it->is_string()) throw BadControlRequest("\"token\" must be a string");
    services.set_valid_token(it->get<std::string>());
    return ok();
}

// Separate from Route because these handlers get the services to change, not the session tokens.
struct ControlRoute {
    const char* method;
    const char* path;
    Reply (*handler)(TestServices&, const RecordedRequest&);
};

Reply control_update(TestServices& services, const RecordedRequest& request) {
    try {
        services.updates().configure(parse_control_body(request));
    } catch (const BadUpdateScript& e) {
        // Translates the feed's own error so that the caller gets a 400 with its message.
        throw BadControlRequest(e.what());
    }
    return ok();
}

Reply control_update_key(TestServices& services, const RecordedRequest&) {
    return Reply::json(200, services.updates().key());
}

// Resets the update feed alone and does not touch the scripts or the realtime state, whereas
// control_reset resets the services as a whole.
Reply control_update_clear(TestServices& services, const RecordedRequest&) {
    services.updates().reset();
    return ok();
}

const ControlRoute k_control_routes[] = {
    {"POST", "/__control/update", control_update},
    {"GET", "/__control/update/key", control_update_key},
    {"POST", "/__control/update/clear", control_update_clear},
    {"POST", "/__control/script", control_script},
    {"GET", "/__control/requests", control_requests},
    {"POST", "/__control/reset", control_reset},
    {"POST", "/__control/valid-token", control_valid_token},
    {"POST", "/__control/realtime", control_realtime_script},
    {"GET", "/__control/realtime/frames", control_realtime_frames},
    {"POST", "/__control/realtime/secret", control_realtime_secret},
};

// Looks through the table from the top and returns a pointer into it, which stays valid because
// both tables are static. Callers name the row type themselves, as it cannot be deduced from an
// array passed for a span.
template <class R>
const R* find_route(std::span<const R> routes, const RecordedRequest& request) {
    for (const auto& route : routes)
        if (request.method == route.method && request.path == route.path) return &route;
    return nullptr;
}

}  // namespace

std::optional<Reply> builtin_reply(const RecordedRequest& request, const SessionTokens& tokens) {
    // An empty result means that no row matched. A refusal by a handler is still a reply, so the
    // two cases stay apart.
    if (const auto* route = find_route<Route>(k_builtin_routes, request)) return route->handler(request, tokens);
    return std::nullopt;
}

Reply control_reply(TestServices& services, const RecordedRequest& request) {
    const auto* route = find_route<ControlRoute>(k_control_routes, request);
    // A path without a row is answered here with the 404, unlike in builtin_reply, which leaves
    // that choice to its caller.
    if (route == nullptr) return no_route();
    try {
        return route->handler(services, request);
    } catch (const BadControlRequest& e) {
        // The exception's text goes into the answer, so the wording thrown by the handlers is what
        // a test author reads.
        return Reply::json(400, {{"code", "BAD_REQUEST"}, {"message", e.what()}});
    }
}

Reply no_route() { return Reply::json(404, {{"code", "NOT_FOUND"}, {"message", "no route"}}); }

}  // namespace vorn::test_services
