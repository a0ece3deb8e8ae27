// The head of a backend reply as libcurl hands it over, a line at a time:
// interim and redirect blocks, folded lines, any bytes. The first byte says
// whether redirects are followed; the rest is cut at line feeds. A completed
// head has a final status and lower-case names; nothing throws.
#include "support/http.hpp"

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
    using namespace vorn::support::http;
    if (size == 0) return 0;
    const bool follow = data[0] & 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    ReplyHead head;
    bool complete = false;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        const bool done = head.read_line(line, follow);
        check(!(complete && done), "a head completed twice");
        complete = complete || done;
        (void)parse_status_line(line);
    }
    if (complete) {
        check(head.status() >= 200, "a completed head with an interim status");
        for (const auto& [name, value] : head.headers()) {
            for (char c : name) check(!(c >= 'A' && c <= 'Z'), "a header name not lower-cased");
            check(value.find('\n') == std::string::npos, "a header value holds a line feed");
        }
    }
    Response response{head.status(), head.headers(), ""};
    (void)response.header("content-type");
    (void)status_text(head.status());
    return 0;
}
