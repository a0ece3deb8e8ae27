#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::support {

// Writes one JSON value straight into a string, for answers too big to build
// as a tree first. The text is byte for byte what `json_text` writes for the
// same value: no spaces, UTF-8 kept as it is, control characters escaped as
// the JSON library does, and every invalid UTF-8 sequence replaced by U+FFFD
// the way the library's replacing serialiser does it.
//
// The caller keeps the structure well formed: a key before each member of an
// object, every container closed.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : m_out(out) {}

    void begin_array();
    void end_array();
    void begin_object();
    void end_object();
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t value);
    void boolean(bool value);
    void null();

private:
    // The comma before every value but the first of its container, and none
    // after a key.
    void before_value();

    std::string& m_out;
    std::vector<char> m_first;  // one per open container: nothing written in it yet
    bool m_after_key = false;
};

// Appends `text` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vorn::support
