/*
 * Pins down what the JSON readers accept and the exact words they refuse with. Each text goes
 * through the strict reader, which throws, and then through the lenient one, which answers a
 * discarded value instead. The second test covers the helpers that quote outside text in messages,
 * where length and UTF-8 validity both matter.
 */
#include "support/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::support {
namespace {

// Builds arrays inside arrays: nested(2) is [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every reader of outside bytes answers our own words, never a library
// exception, and refuses depth before building it.
TEST(StrictJson, RefusesWhatCouldEndTheProcessWithItsOwnWords) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: accepted
    };
    // Columns count from 1. The surrogate is reported at column 13, the closing quote, where it is
    // clear that no second half follows; the bad byte sits at column 7 itself.
    const Case cases[] = {
        {"nesting at the limit", nested(k_json_depth_limit), ""},
        {"one level past it", nested(k_json_depth_limit + 1), "expected valid JSON: nested deeper than 512 levels"},
        {"objects count as levels too", std::string(k_json_depth_limit, '[') + "{}" + std::string(k_json_depth_limit, ']'),
         "expected valid JSON: nested deeper than 512 levels"},
        {"far too deep", std::string(200000, '['), "expected valid JSON: nested deeper than 512 levels"},
        {"a number over a double", R"({"a":1e999})", "expected valid JSON: a number is out of range"},
        {"a negative one", R"({"a":-1e400})", "expected valid JSON: a number is out of range"},
        {"a lone surrogate", R"({"a":"\ud800"})", "expected valid JSON at line 1 column 13"},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", "expected valid JSON at line 1 column 7"},
        {"a syntax error on line 2", "{\n  \"a\": tru }", "expected valid JSON at line 2 column 11"},
        {"a key given twice", R"({"a":{"k":1,"k":2}})", "duplicate field `k`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parse_strict_json(c.text);
            EXPECT_EQ(c.error, "") << "accepted";
        } catch (const JsonReadError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        // The lenient reader: the same refusals but the repeated key, and no exception at all.
        nlohmann::json lenient;
        EXPECT_NO_THROW(lenient = parse_json_or_discarded(c.text));
        // A repeated key is refused by the strict reader alone, so the lenient one must return a
        // value for it.
        const bool refused = !c.error.empty() && !c.error.starts_with("duplicate");
        EXPECT_EQ(lenient.is_discarded(), refused);
    }
}

TEST(StrictJson, ErrorTextsQuoteAtMostTheFirst200Bytes) {
    const std::string long_key(100000, 'k');
    try {
        parse_strict_json("{\"" + long_key + "\":1,\"" + long_key + "\":2}");
        ADD_FAILURE() << "accepted";
    } catch (const JsonReadError& e) {
        EXPECT_EQ(std::string(e.what()), "duplicate field `" + std::string(200, 'k') + "...`");
    }
    // Here the dots follow the closing quote, while the duplicate field message has them inside
    // its backticks.
    EXPECT_EQ(describe_json(std::string(1 << 20, 'x')), "string \"" + std::string(200, 'x') + "\"...");
    EXPECT_EQ(describe_json("short"), "string \"short\"");
    // A character is never cut: 'é' is two bytes, and byte 200 would split one.
    std::string accents = "a";
    // One 'a' and 99 accents make 199 bytes; the next accent would need bytes 200 and 201, so the
    // cut falls before it and three dots follow.
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    const std::string quoted = quote_limited(accents);
    EXPECT_EQ(quoted.size(), 199u + 3u);
    EXPECT_TRUE(quoted.ends_with("\xC3\xA9..."));
    // The literal is split because a, b and c are hex digits and would otherwise join the escape.
    EXPECT_EQ(quote_limited("\xff" "abc"), "\xEF\xBF\xBD" "abc") << "made valid UTF-8";
    EXPECT_EQ(json_text(nlohmann::json("\xff")), "\"\xEF\xBF\xBD\"") << "the writer replaces, never throws";
}

}  // namespace
}  // namespace vorn::support
