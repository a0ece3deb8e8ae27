/*
 * Holds JsonWriter to the output of the nlohmann-based serialiser, byte for byte. Strings are
 * written both ways and compared, first for named cases and then for every short mix of awkward
 * bytes at several offsets. The last test builds one nested document as a tree and again through
 * writer calls. Expected texts are thus computed and not typed in, and a change in json_text moves
 * the expectation too.
 */
#include "support/json_writer.hpp"

#include "support/strict_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vorn::support {
namespace {

using Ordered = nlohmann::ordered_json;

std::string written(std::string_view text) {
    std::string out;
    JsonWriter(out).string(text);
    return out;
}

// For failure messages, as the bytes may be unprintable: 0xC3 becomes "c3 ". The loop variable is
// unsigned because a negative char would index outside the digit table.
std::string hex(std::string_view text) {
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) out += {k_digits[c >> 4], k_digits[c & 0xF], ' '};
    return out;
}

// What the tree serialiser writes for the same text.
std::string expected(std::string_view text) { return json_text(nlohmann::json(std::string(text))); }

TEST(JsonWriter, WritesStringsAsTheReplacingSerialiserDoes) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Some literals are shaped by C++ rules: the controls need their length of 5 because the first
    // is NUL, and "a\x7f" "b" is split so that b is not read as another hex digit.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"plain", "Kick-off <p>budget</p>"},
        {"quote and backslash", "say \"hi\" \\ back\\"},
        {"named escapes", "\b\t\n\f\r"},
        {"other controls", std::string("\x00\x01\x0b\x0e\x1f", 5)},
        {"delete stays", "a\x7f" "b"},
        {"two, three and four byte characters", "é€😀 ß ﬀ \u2028\u2029 \uFEFF"},
        {"highest code point", "\xF4\x8F\xBF\xBF"},
        {"lone continuation", "a\x80z"},
        {"overlong lead bytes", "\xC0\xAF\xC1\xBF"},
        {"bytes beyond any lead", "\xF5\xF8\xFE\xFF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"surrogate half", "\xED\xA0\x80"},
        {"last before surrogates", "\xED\x9F\xBF"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
        {"beyond the highest code point", "\xF4\x90\x80\x80"},
        {"sequence cut by a plain byte", "\xE2\x82x"},
        {"sequence cut by a new lead", "\xF0\x9F\x98\xE2\x82\xAC"},
        {"sequence cut by a quote", "\xE2\"\xE2\x82"},
        {"cut at the end", "abc\xF0\x9F\x98"},
        {"lead alone at the end", "\xC3"},
        {"control after invalid", "\xFF\n\x01"},
        {"long plain run with specials late", std::string(37, 'x') + "\"" + std::string(9, 'y') + "\x1f\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(c.text), expected(c.text));
    }
}

// Every short sequence over the bytes where UTF-8 decoding changes its mind,
// and each at several offsets in plain text, so the word- and block-at-a-time
// scans meet them at the start, middle and end of a block.
TEST(JsonWriter, AgreesWithTheSerialiserOverEveryShortMixOfTrickyBytes) {
    // The length is given because the first of the 22 bytes is NUL.
    const std::string alphabet("\x00\x1f\"\\a\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff", 22);
    std::vector<std::string> texts{""};
    // Each round adds one byte to the texts of the round before, giving 1 + 22 + 484 + 10648 =
    // 11155 texts in all.
    for (int length = 1; length <= 3; ++length) {
        // Collected apart, because adding to texts inside the loop over it would invalidate the
        // iterators.
        std::vector<std::string> longer;
        for (const auto& t : texts)
            if (static_cast<int>(t.size()) == length - 1)
                for (char c : alphabet) longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    int mismatches = 0;
    for (const auto& t : texts) {
        for (const std::size_t pad : {0u, 5u, 8u, 13u, 16u, 21u, 31u}) {
            const std::string text = std::string(pad, 'p') + t + std::string(pad, 'q');
            // The counter rises only on a mismatch. The first five are printed, and the rest are
            // just counted to keep the log readable.
            if (written(text) != expected(text) && ++mismatches <= 5) ADD_FAILURE() << "bytes " << hex(text);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(JsonWriter, WritesContainersKeysAndNumbersAsTheTreeDoes) {
    // The lowest value has no positive counterpart in 64 bits, so a writer that simply negated it
    // would overflow.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    // The ordered type keeps keys as inserted; a plain nlohmann::json would sort "a" before "z"
    // and could not match the writer's call order.
    Ordered tree = Ordered::array();
    tree.push_back(Ordered::object());
    tree.push_back(Ordered::array());
    Ordered record = Ordered::object();
    record["z\"key\n"] = lowest;
    record["a"] = highest;
    record["zero"] = 0;
    record["minus"] = -1;
    record["yes"] = true;
    record["no"] = false;
    record["none"] = nullptr;
    record["list"] = Ordered::array({Ordered::array({1, "\xFF"}), Ordered::object({{"k", ""}})});
    tree.push_back(record);

    std::string out;
    // The calls below repeat the tree in the same order. None of them asks for a comma or colon,
    // so the writer has to place these itself, also after an empty container and between nested
    // ones.
    JsonWriter w(out);
    w.begin_array();
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.key("z\"key\n");
    w.integer(lowest);
    w.key("a");
    w.integer(highest);
    w.key("zero");
    w.integer(0);
    w.key("minus");
    w.integer(-1);
    w.key("yes");
    w.boolean(true);
    w.key("no");
    w.boolean(false);
    w.key("none");
    w.null();
    w.key("list");
    w.begin_array();
    w.begin_array();
    w.integer(1);
    w.string("\xFF");
    w.end_array();
    w.begin_object();
    w.key("k");
    w.string("");
    w.end_object();
    w.end_array();
    w.end_object();
    w.end_array();
    EXPECT_EQ(out, json_text(tree));
}

}  // namespace
}  // namespace vorn::support
