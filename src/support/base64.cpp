/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time. Encoding runs
 * through the whole groups and then pads what is left; decoding is strict, refusing line breaks,
 * spaces and missing padding.
 */
#include "support/base64.hpp"

#include <stdexcept>

namespace vorn::support {

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

void base64_append(std::string& out, std::string_view bytes) {
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + base64_size(bytes.size()));
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // "Man" is 77, 97, 110, so v is 0x4D616E; its six-bit pieces 19, 22, 5 and 46 give "TWFu".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += k_alphabet[v & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        // One or two bytes remain, with zero bits in the missing places: "M" gives "TQ==" and "Ma"
        // gives "TWE=".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        out += k_alphabet[v >> 18];
        out += k_alphabet[(v >> 12) & 63];
        out += two ? k_alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

std::string base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) throw std::invalid_argument("Invalid input length");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // "=" may only end the text: one or two of them in its last group.
        const std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=') : 0;
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // A padding place still shifts in six zero bits, so the real bytes sit at the same
            // positions in v as in a full group.
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            const int d = value(c);
            if (d < 0) {
                // Reached by "=" outside the counted padding, as in the first group of "TQ==TWFu"
                // or the second character of "T===".
                if (c == '=') throw std::invalid_argument("Invalid padding");
                throw std::invalid_argument("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) +
                                            ", offset " + std::to_string(i + k) + ".");
            }
            v = v << 6 | static_cast<unsigned>(d);
        }
        // Each "=" removes one byte: "TWE=" makes v 0x4D6100 and pad 1, so only "M" and "a" are
        // written.
        out += static_cast<char>(v >> 16);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(v & 0xff);
    }
    return out;
}

}  // namespace vorn::support
