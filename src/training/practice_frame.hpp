#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::support {
class Runtime;
}

namespace vorn::training {

// What the practice requests share: the kind, the language codes, the token
// check, the strict readers of request and reply records, and the one chat
// request that every practice command sends.

enum class PracticeKind { interview, meeting };

std::string_view practice_kind_name(PracticeKind kind);

// The languages a practice may be written in; a request's code matches one of
// them byte for byte (two bytes, case-sensitive, no region part).
inline constexpr std::array<std::string_view, 12> PRACTICE_LANGUAGES = {"en", "fr", "de", "es", "it", "pt",
                                                                        "ja", "zh", "hi", "fa", "ar", "is"};
bool is_practice_language(std::string_view code);

// Nothing left after trimming Unicode White_Space at both ends.
bool is_blank(std::string_view text);
std::string_view trim_text(std::string_view text);

// A blank token ends every practice command before any other check.
inline constexpr const char* k_not_authenticated = "training_not_authenticated";
void check_token(const std::string& token);

inline constexpr const char* k_network_error = "training_network_error";
inline constexpr const char* k_invalid_reply = "training_invalid_reply";
inline constexpr const char* k_incomplete_reply = "training_incomplete_reply";

// Reads the members of a request record with the command bridge's wording
// ("missing field `target`", "invalid type: integer `5`, expected a string").
// A member the record does not know is ignored; null equals absent for the
// optional ones. Failures throw support::JsonReadError.
class RequestReader {
public:
    explicit RequestReader(const nlohmann::json& object, std::string where = {});

    std::string string(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::uint8_t u8(std::string_view key) const;
    PracticeKind kind(std::string_view key) const;
    // The array's items, each object read by `RequestReader`.
    const nlohmann::json& array(std::string_view key) const;
    std::optional<std::reference_wrapper<const nlohmann::json>> optional_array(std::string_view key) const;

    // An item of an array member, itself a record.
    RequestReader item(const nlohmann::json& value, std::string_view array_key, std::size_t index) const;
    std::string string_item(const nlohmann::json& value, std::string_view array_key, std::size_t index) const;

private:
    const nlohmann::json& required(std::string_view key) const;
    std::string at(std::string_view key) const;

    const nlohmann::json& m_object;
    std::string m_where;
};

// A model's reply that must be one record: trimmed, then exactly one JSON
// value with no fence removed and no key given twice (support::JsonReadError
// otherwise). Then the readers below check the record's own keys.
nlohmann::json parse_reply_record(std::string_view content);

// The reply's object: only `allowed` keys, and every key of `required`.
// Returns false when it is not an object or breaks either rule.
bool has_only_keys(const nlohmann::json& value, std::initializer_list<std::string_view> allowed,
                   std::initializer_list<std::string_view> required);

// The string at `key`, or none when the member is missing or not a string.
const std::string* string_member(const nlohmann::json& object, std::string_view key);
// The array of strings at `key`, or none when any item is not a string.
std::optional<std::vector<std::string>> strings_member(const nlohmann::json& object, std::string_view key);
// The first `keep` strings of the array at `key`. Every item is checked, also
// those the cut drops: a missing array, a blank item or one over `limit` bytes
// fails with `invalid_reply`.
nlohmann::ordered_json checked_string_list(const nlohmann::json& object, std::string_view key, std::size_t keep,
                                           std::size_t limit, const char* invalid_reply);

// Writes a record the way the chat request carries it: compact, strings
// escaped the standard JSON way and all other characters as UTF-8.
std::string compact(const nlohmann::ordered_json& value);

// Sends one streamed chat request to the backend's relay with a client made
// for this call alone, whose only limit is `timeout` over the whole exchange,
// and returns the content of the reply, untrimmed. Throws CommandError with
// "training_network_error", the text of build_api_error, or a code of
// read_training_stream.
boost::asio::awaitable<std::string> send_practice_chat(support::Runtime& runtime, std::string token,
                                                       std::string system_prompt, std::string user_message,
                                                       int max_completion_tokens, std::chrono::milliseconds timeout);

inline constexpr int k_max_completion_tokens = 1000;

// The request body of send_practice_chat, keys in alphabetical order.
std::string practice_chat_body(std::string_view system_prompt, const std::string& user_message,
                               int max_completion_tokens);

// Whether every byte may stand in a header value (tab and 0x20-0x7E).
bool is_header_value(std::string_view text);

}  // namespace vorn::training
