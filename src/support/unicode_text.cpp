/*
 * Decodes UTF-8 one scalar value at a time and builds trimming, splitting, counting and cutting on
 * that step. The loops move a byte offset through next_char until it reaches the end, so cuts fall
 * between characters. Trimming and splitting return views into the caller's bytes, which must
 * outlive them; joining, last_chars and lower_case return new strings. ICU takes 32-bit lengths
 * here, so a text must stay below 2 GiB.
 */
#include "support/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vorn::support {

// The offset must be below the text's size: U8_NEXT reads the byte there before it looks at the
// length.
char32_t next_char(std::string_view text, std::size_t& offset) {
    UChar32 c = 0;
    std::int32_t i = static_cast<std::int32_t>(offset);
    const auto length = static_cast<std::int32_t>(text.size());
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    offset = static_cast<std::size_t>(i);
    // U8_NEXT gives a negative value for an ill-formed sequence, yet still moves on, so the
    // callers' loops end.
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphanumeric(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const auto mask = U_GET_GC_MASK(u);
    // Digits are not Alphabetic, so "5" (Nd) and "²" (No) are accepted only by this test.
    return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Decodes with a copy, so that `offset` still points at the first non-white character when
        // the loop stops.
        std::size_t next = offset;
        if (!is_white_space(next_char(text, next))) break;
        offset = next;
    }
    return text.substr(offset);
}

std::string_view trim_white_space_end(std::string_view text) {
    // Walk forward, remembering where the last non-white character ended.
    std::size_t offset = 0;
    std::size_t end = 0;
    while (offset < text.size()) {
        if (!is_white_space(next_char(text, offset))) end = offset;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_end(trim_white_space_start(text)); }

bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t offset = 0;
    std::size_t word_start = std::string_view::npos;
    while (offset < text.size()) {
        // A word ends where the white character begins, so the position is kept before decoding
        // moves it.
        const std::size_t at = offset;
        const bool white = is_white_space(next_char(text, offset));
        if (white && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        } else if (!white && word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

template <class Parts>
static std::string join_parts(const Parts& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string join(const std::vector<std::string_view>& parts, std::string_view separator) {
    return join_parts(parts, separator);
}
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    return join_parts(parts, separator);
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t offset = 0;
    while (offset < text.size()) units += next_char(text, offset) > 0xFFFF ? 2 : 1;
    return units;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        next_char(text, offset);
        ++count;
    }
    return count;
}

std::string last_chars(std::string_view text, std::size_t n) {
    const std::size_t total = char_count(text);
    if (total <= n) return std::string(text);
    std::size_t offset = 0;
    // With 5 characters and n = 2, three are skipped and the rest is returned.
    for (std::size_t skip = total - n; skip > 0; --skip) next_char(text, offset);
    return std::string(text.substr(offset));
}

std::string lower_case(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the system's language: "I" becomes "i" even
    // under a Turkish one.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace vorn::support
