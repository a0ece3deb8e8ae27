#pragma once

#include <string_view>
#include <vector>

namespace vorn {

enum class CommandKind { sync, async, inline_body };

// The JSON types of command arguments.
enum class ArgType {
    string,       // a JSON string
    boolean,      // true or false
    number,       // any JSON number, read as a double
    integer,      // a JSON integer that fits a signed 64-bit value
    count,        // a JSON integer from 0 to the unsigned 64-bit maximum
    small_count,  // a JSON integer from 0 to 4,294,967,295
    record,       // a JSON object read by the record's own reader
    array,        // a JSON array (of records where `record` names them)
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
    bool optional = false;
    std::string_view record = {};  // the record type, for record and array arguments
};

// What a command answers, where every call answers the same JSON type; the
// page names the type of the others itself.
enum class ResultType {
    unknown,  // a record or a value whose shape depends on the call
    none,     // always null
    boolean,
    string,
    number,
};

struct CommandSpec {
    std::string_view name;
    CommandKind kind;
    std::vector<ArgSpec> args;
    std::vector<std::string_view> states;  // the shared states the body receives, by `k_name`
    ResultType result = ResultType::unknown;
};

// The states of a row, named by their types.
template <class... State>
std::vector<std::string_view> states() {
    return {State::k_name...};
}

}  // namespace vorn
