#pragma once

#include "support/text.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::support {

// A JSON text or value that does not fit what its reader expects. The text is
// the reader's description of the fault, naming the member where there is one.
class JsonReadError : public std::runtime_error {
public:
    explicit JsonReadError(const std::string& text) : std::runtime_error(text) {}
};

// The deepest nesting of arrays and objects any reader of outside bytes
// accepts. Copying, comparing and writing a value recurse once per level, so a
// deeper text could exhaust a thread's stack; no record of ours comes near it.
inline constexpr std::size_t k_json_depth_limit = 512;

// Parses `text` like nlohmann::json::parse, except that an object that names a
// key twice, at any depth, is an error ("duplicate field `listen`") instead of
// silently keeping the last value, and that a text nested deeper than
// `k_json_depth_limit` is refused before any value is built that deep.
// Syntax errors read "expected valid JSON at line L column C"; no exception
// of the JSON library leaves this function, only JsonReadError.
nlohmann::json parse_strict_json(std::string_view text);

// For a stored value read member by member: as parse_strict_json, except that
// a key an object names twice is no error; the member holds a discarded value
// (`is_discarded()`) instead, which its reader refuses like any wrong type,
// so that only this member takes its default.
nlohmann::json parse_json_spoiling_duplicates(std::string_view text);

// As parse_strict_json, but a repeated key keeps its last value, as the JSON
// library does; for outside replies whose readers never asked for more.
nlohmann::json parse_json(std::string_view text);

// For readers that keep the last of a repeated key and treat any unreadable
// text alike: the value, or a discarded value (`is_discarded()`) for a text
// that is not JSON, is nested too deeply or holds an out-of-range number.
// Never throws a JSON library exception.
nlohmann::json parse_json_or_discarded(std::string_view text);

// The reader's wording for a JSON value in an error: `string "x"`, `integer
// `5``, `floating point `0.5``, `boolean `true``, `map`, `sequence`, `null`.
// A string is quoted up to its first `k_quoted_bytes` bytes.
std::string describe_json(const nlohmann::json& value);

// Serialises with invalid UTF-8 replaced: never throws on outside text.
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace vorn::support
