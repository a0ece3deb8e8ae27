// The strict JSON readers under arbitrary bytes: only JsonReadError leaves
// them, the strict reader accepts nothing the lenient one refuses and reads
// the same value, and every value read can be described and written again.
#include "support/strict_json.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorn::support;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json lenient = parse_json_or_discarded(text);
    try {
        const nlohmann::json strict = parse_strict_json(text);
        check(!lenient.is_discarded(), "strict read a text the lenient reader refused");
        check(strict == lenient, "strict and lenient values differ");
    } catch (const JsonReadError& e) {
        check(std::string_view(e.what()).size() < 400, "an error text quotes too much");
    }
    if (lenient.is_discarded()) {
        try {
            (void)parse_json(text);
            check(false, "parse_json read what parse_json_or_discarded refused");
        } catch (const JsonReadError&) {
        }
        return 0;
    }
    (void)describe_json(lenient);
    (void)quote_limited(text);
    // What we write is valid JSON again, with the same shape.
    const std::string written = json_text(lenient);
    const nlohmann::json again = parse_json_or_discarded(written);
    check(!again.is_discarded(), "written text does not read back");
    check(again.type() == lenient.type() || (again.is_number() && lenient.is_number()), "written value changed type");
    return 0;
}
