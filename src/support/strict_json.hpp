#pragma once

#include <nlohmann/json.hpp>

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

// Parses `text` like nlohmann::json::parse, except that an object that names a
// key twice, at any depth, is an error ("duplicate field `listen`") instead of
// silently keeping the last value. Syntax errors read "expected valid JSON at
// line L column C".
nlohmann::json parse_strict_json(std::string_view text);

// The reader's wording for a JSON value in an error: `string "x"`, `integer
// `5``, `floating point `0.5``, `boolean `true``, `map`, `sequence`, `null`.
std::string describe_json(const nlohmann::json& value);

}  // namespace vorn::support
