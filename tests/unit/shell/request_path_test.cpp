#include "support/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::shell {
namespace {

using support::percent_decode_lossy;

TEST(PercentDecodeLossy, decodes_escapes_and_replaces_ill_formed_utf8) {
    struct Case {
        std::string input;
        std::string decoded;
    };
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const Case cases[] = {
        {"", ""},
        {"/plain/path.js", "/plain/path.js"},
        {"%61%20b", "a b"},
        {"%2f%2F", "//"},
        {"%41%4a%4A", "AJJ"},
        // A "%" without two hex digits stays literal.
        {"%", "%"},
        {"a%", "a%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"%4g", "%4g"},
        // Escapes decode to bytes; a NUL is a byte like any other.
        {"%00", std::string(1, '\0')},
        // Well-formed sequences of every length pass, decoded or raw.
        {"%C3%A9", "\xC3\xA9"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // One U+FFFD per maximal ill-formed subsequence.
        {"%FF", r},
        {"%80", r},
        {"%C3", r},
        {"%C3x", r + "x"},
        {"%E2%82", r},
        {"%E2%82x", r + "x"},
        {"%F0%9F%98", r},
        {"%C0%AF", r + r},              // overlong lead bytes are never valid
        {"%E0%80%AF", r + r + r},        // overlong three-byte form
        {"%ED%A0%80", r + r + r},        // UTF-16 surrogate
        {"%F4%90%80%80", r + r + r + r},  // beyond U+10FFFF
        {"%F5%80", r + r},
        {"%C3%A9%FF%C3%A9", "\xC3\xA9" + r + "\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.input), c.decoded) << c.input;
}

}  // namespace
}  // namespace vorn::shell
