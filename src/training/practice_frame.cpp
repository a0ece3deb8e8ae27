/*
 * Supplies the shared steps of a practice command: token checks, typed reading of the request,
 * sending the chat request and checking the reply record. RequestReader walks the incoming JSON
 * and carries a path along, so an error names the exact member that failed. On the way out,
 * send_practice_chat builds the body, opens the stream and hands it to read_training_stream for
 * the content. The reply helpers then return null, false or nothing for a bad shape, which leaves
 * the choice of error code to the caller, except for checked_string_list, which throws the code it
 * is given.
 */
#include "training/practice_frame.hpp"

#include "account/backend.hpp"
#include "chat/chat_request.hpp"
#include "chat/line_buffer.hpp"
#include "chat/streamed_reply.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "support/strict_json.hpp"
#include "support/text.hpp"
#include "training/training_stream.hpp"

#include <algorithm>

namespace vorn::training {
namespace {

using nlohmann::json;
using support::describe_json;
using support::JsonReadError;

constexpr const char* k_chat_path = "/api/ai/openai/stream";
constexpr const char* k_chat_model = "gpt-4o-mini";

}  // namespace

std::string_view practice_kind_name(PracticeKind kind) {
    return kind == PracticeKind::interview ? "interview" : "meeting";
}

// "EN" has the right size but matches no entry, and "en-US" already fails on its five bytes.
bool is_practice_language(std::string_view code) {
    return code.size() == 2 && std::find(PRACTICE_LANGUAGES.begin(), PRACTICE_LANGUAGES.end(), code) !=
                                   PRACTICE_LANGUAGES.end();
}

std::string_view trim_text(std::string_view text) { return chat::trim_white_space(text); }

bool is_blank(std::string_view text) { return trim_text(text).empty(); }

void check_token(const std::string& token) {
    if (is_blank(token)) throw CommandError(k_not_authenticated);
}

// The bytes are taken as unsigned so that those from 0x80 up compare as large numbers on every
// platform. Carriage return and line feed fall outside the range, so a token cannot end its header
// line. An empty text passes; check_token is what refuses that.
bool is_header_value(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// ---- request records ----

RequestReader::RequestReader(const json& object, std::string where) : m_object(object), m_where(std::move(where)) {
    // The reader keeps a reference to the object, not a copy, so the JSON must outlive it and each
    // reader made by item. After this test the other methods may look up members without asking
    // again whether it is an object.
    if (!m_object.is_object())
        throw JsonReadError("invalid type: " + describe_json(m_object) + ", expected a map" +
                            (m_where.empty() ? "" : " at `" + m_where + "`"));
}

// Gives the path of a member for an error text: key "text" under "turns[2]" becomes " at
// `turns[2].text`", while at the top level the key stands alone.
std::string RequestReader::at(std::string_view key) const {
    return " at `" + (m_where.empty() ? std::string(key) : m_where + "." + std::string(key)) + "`";
}

// The error names the record that lacks the key, as in "missing field `text` at `turns[2]`", and
// at the top level gives no path. A null member counts as present here and then fails the type
// test of the calling method.
const json& RequestReader::required(std::string_view key) const {
    auto it = m_object.find(key);
    if (it == m_object.end())
        throw JsonReadError("missing field `" + std::string(key) + "`" + (m_where.empty() ? "" : " at `" + m_where + "`"));
    return *it;
}

std::string RequestReader::string(std::string_view key) const {
    const json& v = required(key);
    if (!v.is_string()) throw JsonReadError("invalid type: " + describe_json(v) + ", expected a string" + at(key));
    return v.get<std::string>();
}

std::optional<std::string> RequestReader::optional_string(std::string_view key) const {
    auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw JsonReadError("invalid type: " + describe_json(*it) + ", expected a string" + at(key));
    return it->get<std::string>();
}

bool RequestReader::boolean(std::string_view key) const {
    const json& v = required(key);
    if (!v.is_boolean()) throw JsonReadError("invalid type: " + describe_json(v) + ", expected a boolean" + at(key));
    return v.get<bool>();
}

std::uint8_t RequestReader::u8(std::string_view key) const {
    const json& v = required(key);
    // A number written with a fraction, such as 5.0, is stored as floating point and refused here,
    // even if its value is whole.
    if (!v.is_number_integer()) throw JsonReadError("invalid type: " + describe_json(v) + ", expected u8" + at(key));
    // The library keeps a parsed non-negative integer as unsigned, so it is compared as such: read
    // as signed, a value above the signed 64-bit maximum could turn negative. 255 passes, while
    // 256 and -1 fail as invalid values.
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 255 : (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255))
        throw JsonReadError("invalid value: " + describe_json(v) + ", expected u8" + at(key));
    return static_cast<std::uint8_t>(v.get<std::int64_t>());
}

// Matches the two names byte for byte, so "Interview" is an unknown variant, while a number or
// null is an invalid type.
PracticeKind RequestReader::kind(std::string_view key) const {
    const json& v = required(key);
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        if (text == "interview") return PracticeKind::interview;
        if (text == "meeting") return PracticeKind::meeting;
        throw JsonReadError("unknown variant `" + support::quote_limited(text) + "`, expected `interview` or `meeting`" + at(key));
    }
    throw JsonReadError("invalid type: " + describe_json(v) + ", expected `interview` or `meeting`" + at(key));
}

// Returns a reference into the request, without a copy; the items are still unchecked and go
// through item or string_item one by one.
const json& RequestReader::array(std::string_view key) const {
    const json& v = required(key);
    if (!v.is_array()) throw JsonReadError("invalid type: " + describe_json(v) + ", expected a sequence" + at(key));
    return v;
}

// A plain optional cannot hold a reference, hence the wrapper. An empty array comes back as
// present, so callers can tell [] from an absent member.
std::optional<std::reference_wrapper<const json>> RequestReader::optional_array(std::string_view key) const {
    auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) throw JsonReadError("invalid type: " + describe_json(*it) + ", expected a sequence" + at(key));
    return std::cref(*it);
}

// Extends the path for nested records: index 2 of "turns" becomes "turns[2]", and inside a record
// at "a" it becomes "a.turns[2]". The index serves only the error text, so it must be the one the
// value was taken from.
RequestReader RequestReader::item(const json& value, std::string_view array_key, std::size_t index) const {
    const std::string base = m_where.empty() ? std::string(array_key) : m_where + "." + std::string(array_key);
    return RequestReader(value, base + "[" + std::to_string(index) + "]");
}

std::string RequestReader::string_item(const json& value, std::string_view array_key, std::size_t index) const {
    if (!value.is_string())
        throw JsonReadError("invalid type: " + describe_json(value) + ", expected a string" +
                            at(std::string(array_key) + "[" + std::to_string(index) + "]"));
    return value.get<std::string>();
}

// ---- reply records ----

json parse_reply_record(std::string_view content) {
    const std::string_view trimmed = trim_text(content);
    if (trimmed.empty()) throw JsonReadError("an empty reply");
    return support::parse_strict_json(trimmed);
}

// A key that is allowed but not required is thereby optional. Only the names are checked, so a
// required key may still hold null or a wrong type, which the member readers must catch.
bool has_only_keys(const json& value, std::initializer_list<std::string_view> allowed,
                   std::initializer_list<std::string_view> required) {
    if (!value.is_object()) return false;
    for (const auto& [key, _] : value.items())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) return false;
    return std::all_of(required.begin(), required.end(), [&](std::string_view key) { return value.contains(key); });
}

// The pointer leads into the object itself and is valid only while that object lives unchanged.
const std::string* string_member(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// One item of another type voids the whole array, while an empty array gives an empty list and not
// a missing one.
std::optional<std::vector<std::string>> strings_member(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(it->size());
    for (const auto& item : *it) {
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

nlohmann::ordered_json checked_string_list(const json& object, std::string_view key, std::size_t keep,
                                           std::size_t limit, const char* invalid_reply) {
    auto items = strings_member(object, key);
    if (!items) throw CommandError(invalid_reply);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : *items) {
        // The size is taken before any trimming, so outer white space counts towards the limit,
        // and kept items are stored with it.
        if (is_blank(item) || item.size() > limit) throw CommandError(invalid_reply);
        if (list.size() < keep) list.push_back(item);
    }
    return list;
}

// Invalid UTF-8 in a string is written as the replacement character; the library's default would
// throw in the middle of building the request.
std::string compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- the chat request ----

std::string practice_chat_body(std::string_view system_prompt, const std::string& user_message,
                               int max_completion_tokens) {
    // nlohmann's default object keeps its keys sorted: alphabetical at every level.
    const json body{{"max_completion_tokens", max_completion_tokens},
                    {"messages", json::array({{{"content", std::string(system_prompt)}, {"role", "system"}},
                                              {{"content", user_message}, {"role", "user"}}})},
                    {"model", k_chat_model},
                    {"stream", true},
                    {"stream_options", {{"include_usage", true}}}};
    return chat::compact_json(body);
}

// The strings are taken by value, so they live in the coroutine's own frame and stay valid while
// it is suspended. The runtime is only referenced and must outlive the call.
boost::asio::awaitable<std::string> send_practice_chat(support::Runtime& runtime, std::string token,
                                                       std::string system_prompt, std::string user_message,
                                                       int max_completion_tokens, std::chrono::milliseconds timeout) {
    // A token no header can carry is refused here, before any connection.
    if (!is_header_value(token)) throw CommandError(k_network_error);
    auto request = chat::chat_request(k_chat_path, token, "ask",
                                      practice_chat_body(system_prompt, user_message, max_completion_tokens));
    // The client's one limit runs from the start of the request to the last byte of the stream.
    request.timeout = timeout;

    std::unique_ptr<chat::StreamedReply> reply;
    try {
        reply = co_await chat::StreamedReply::open(runtime, std::move(request));
    } catch (const support::http::HttpError&) {
        throw CommandError(k_network_error);
    }
    // Awaiting here, and not handing the awaitable on, keeps the reply alive in this frame until
    // the stream has been read to its end.
    co_return co_await read_training_stream(*reply);
}

}  // namespace vorn::training
