/*
 * Repairs, shortens, quotes and percent-codes text whose bytes may not be valid UTF-8.
 * to_valid_utf8 is the base: percent_decode_lossy and quote_limited both pass their result through
 * it last, because decoding or cutting can leave broken sequences. The cutting functions do not
 * repair; they only look for continuation bytes to find where a character starts.
 */
#include "support/text.hpp"

#include <cstdint>

namespace vorn::support {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. "%41" gives 4 * 16 + 1 = 65, "A"; "%4" and "%zz"
        // are kept as they are.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

// Well-formed sequences as in the Unicode standard's table 3-7: the lead byte
// fixes the length and the range of the second byte; later bytes are 80..BF.
std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(bytes[i]);
            ++i;
            continue;
        }
        // `lo` and `hi` bound the next byte. The branches narrow them for four leads: E0 and F0 to
        // refuse overlong forms, ED to refuse surrogates, F4 to refuse values above U+10FFFF.
        std::size_t trail = 0;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead == 0xE0) {
            trail = 2;
            lo = 0xA0;
        } else if (lead == 0xED) {
            trail = 2;
            hi = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            trail = 2;
        } else if (lead == 0xF0) {
            trail = 3;
            lo = 0x90;
        } else if (lead == 0xF4) {
            trail = 3;
            hi = 0x8F;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            trail = 3;
        } else {
            // Bytes 80 to C1 and F5 to FF cannot start a character, so each is replaced on its
            // own.
            out += k_replacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t matched = 0;
        while (matched < trail && j < bytes.size()) {
            const auto b = static_cast<std::uint8_t>(bytes[j]);
            if (b < lo || b > hi) break;
            // The narrowed range holds for the second byte only.
            lo = 0x80;
            hi = 0xBF;
            ++matched;
            ++j;
        }
        if (matched == trail) {
            out.append(bytes.substr(i, j - i));
        } else {
            out += k_replacement;
        }
        // Reading resumes at the byte that did not fit, so it is not lost: E2 82 41 gives one
        // replacement and then "A". `j` is at least i + 1, so the loop moves on.
        i = j;
    }
    return out;
}

std::string take_chars(std::string_view utf8, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < utf8.size() && count < n; ++count) {
        // Counts code points, so a letter followed by a combining accent counts as two.
        ++i;
        // Continuation bytes belong to the character before them.
        while (i < utf8.size() && (static_cast<std::uint8_t>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(utf8.substr(0, i));
}

std::string take_bytes_utf8(std::string_view utf8, std::size_t n) {
    if (utf8.size() <= n) return std::string(utf8);
    // The text is longer than `n` here, so utf8[end] exists. For 61 C3 A9 and n = 2, the byte at 2
    // is a continuation, `end` steps back to 1, and only "a" is kept.
    std::size_t end = n;
    // A continuation byte at the cut means the character started before it.
    for (int back = 0; back < 3 && end > 0 && (static_cast<std::uint8_t>(utf8[end]) & 0xC0) == 0x80; ++back) --end;
    if ((static_cast<std::uint8_t>(utf8[end]) & 0xC0) == 0x80) end = n;  // not UTF-8 there: cut at the byte
    return std::string(utf8.substr(0, end));
}

// Decoding comes first because one character may span several escapes: %C3%A9 is valid only once
// both bytes are joined.
std::string percent_decode_lossy(std::string_view text) { return to_valid_utf8(percent_decode(text)); }

std::string percent_encode_component(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // `char` may be signed; unsigned, the shift below gives an index from 0 to 15. The byte C3
        // becomes "%C3".
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += k_hex[b >> 4];
            out += k_hex[b & 0xF];
        }
    }
    return out;
}

std::string quote_limited(std::string_view text) {
    if (text.size() <= k_quoted_bytes) return to_valid_utf8(text);
    // The limit applies to the input: each replaced byte grows to three, so the result can be
    // longer.
    return to_valid_utf8(take_bytes_utf8(text, k_quoted_bytes)) + "...";
}

}  // namespace vorn::support
