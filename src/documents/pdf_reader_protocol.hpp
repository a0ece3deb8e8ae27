#pragma once

// What the PDF reader program (tools/pdf_reader) and the app say to each other.
// The app starts `<resources>/native-bin/vorn-pdf-reader <text|pages> <resources>`
// with the PDF bytes as its standard input; the program answers on its
// standard output with records: one tag byte, the payload's length as 8 bytes
// (little-endian), the payload. A complete answer ends with an `end` record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::documents::pdf_reader {

inline constexpr const char* k_program = "vorn-pdf-reader";

// What one reading may take: address space, and wall-clock time (the app
// kills the program when it is over).
inline constexpr std::uint64_t k_memory_limit = std::uint64_t{1} << 30;
inline constexpr std::chrono::seconds k_time_limit{60};
// The most the app reads of an answer.
inline constexpr std::size_t k_max_answer_bytes = std::size_t{1} << 30;

enum class Tag : char {
    log = 'G',            // a log record: one level byte (spdlog's), then the text
    text = 'T',           // PdfText::text
    thumbnail = 'N',      // PdfText::thumbnail
    page = 'P',           // one of PdfPages::images, in order
    counts = 'C',         // PdfPages::tried and too_tall, 8 bytes each
    error = 'E',          // the reading failed with this text
    out_of_memory = 'M',  // the reading needed more memory than it may take
    end = 'Z',            // the answer is complete
};

inline void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint64_t get_u64(std::string_view in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    return value;
}

inline std::string record(Tag tag, std::string_view payload) {
    std::string out;
    out.reserve(9 + payload.size());
    out += static_cast<char>(tag);
    put_u64(out, payload.size());
    out += payload;
    return out;
}

struct Record {
    Tag tag;
    std::string_view payload;
};

// The next record of `in`, which it then starts after; none when `in` holds no whole record.
inline std::optional<Record> next_record(std::string_view& in) {
    if (in.size() < 9) return std::nullopt;
    const std::uint64_t size = get_u64(in.substr(1, 8));
    if (size > in.size() - 9) return std::nullopt;
    Record r{static_cast<Tag>(in[0]), in.substr(9, static_cast<std::size_t>(size))};
    in.remove_prefix(9 + static_cast<std::size_t>(size));
    return r;
}

}  // namespace vorn::documents::pdf_reader
