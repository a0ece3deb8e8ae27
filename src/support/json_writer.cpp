#include "support/json_writer.hpp"

#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::support {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Bytes copied as they are: printable ASCII but the quote and the backslash.
struct PlainBytes {
    bool table[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes k_plain_bytes;
constexpr const bool* k_plain = k_plain_bytes.table;

bool plain_word(const unsigned char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // A byte below 0x20, one with its top bit set, a quote or a backslash.
    const std::uint64_t low = (word - ones * 0x20) & ~word;
    const std::uint64_t quote = (word ^ (ones * '"'));
    const std::uint64_t backslash = (word ^ (ones * '\\'));
    const std::uint64_t special = low | word | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
    return (special & highs) == 0;
}

// The first byte at or after `p` that is not plain, or `end`.
const unsigned char* plain_run_end(const unsigned char* p, const unsigned char* const end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: a signed compare below 0x20 catches the
    // controls and every byte with its top bit set.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (end - p >= 8 && plain_word(p)) p += 8;
    while (p < end && k_plain[*p]) ++p;
    return p;
}

void append_control(std::string& out, unsigned char c) {
    switch (c) {
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        default: {
            static constexpr char k_hex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
}

// The length of the well-formed UTF-8 sequence at `p` (lead byte 0x80 or
// above), or the negative count of bytes that form an ill-formed start: the
// lead and the continuation bytes that were still fine, which one U+FFFD
// replaces before reading goes on at the next byte. A sequence cut short by
// the end of the text is ill-formed as a whole.
int sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i == end) return -static_cast<int>(end - p);
        const unsigned char c = p[i];
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return -i;
    }
    return length;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    out.push_back('"');
    while (p < end) {
        const auto* run = p;
        p = plain_run_end(p, end);
        if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        if (*p < 0x80) {
            append_control(out, *p);
            ++p;
            continue;
        }
        const int length = sequence_length(p, end);
        if (length > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
            p += length;
        } else {
            out += k_replacement;
            p += -length;
        }
    }
    out.push_back('"');
}

void JsonWriter::before_value() {
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_first.empty()) return;
    if (m_first.back() != 0) {
        m_first.back() = 0;
    } else {
        m_out.push_back(',');
    }
}

void JsonWriter::begin_array() {
    before_value();
    m_out.push_back('[');
    m_first.push_back(1);
}

void JsonWriter::end_array() {
    m_first.pop_back();
    m_out.push_back(']');
}

void JsonWriter::begin_object() {
    before_value();
    m_out.push_back('{');
    m_first.push_back(1);
}

void JsonWriter::end_object() {
    m_first.pop_back();
    m_out.push_back('}');
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(m_out, name);
    m_out.push_back(':');
    m_after_key = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(m_out, text);
}

void JsonWriter::integer(std::int64_t value) {
    before_value();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    m_out.append(digits, written.ptr);
}

void JsonWriter::boolean(bool value) {
    before_value();
    m_out += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    m_out += "null";
}

}  // namespace vorn::support
