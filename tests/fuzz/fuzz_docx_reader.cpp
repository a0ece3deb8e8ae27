// read_docx_text on any bytes: it must answer a text or a CommandError, never
// crash, read out of bounds or expand past its limit.
#include "documents/docx_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)vorn::documents::read_docx_text(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        // An error text is an answer.
    }
    return 0;
}
