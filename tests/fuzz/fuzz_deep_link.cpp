// The sign-in links as a launch or the single-instance socket hands them
// over: the link split into scheme, host and query, the query read as a form
// whose values are valid UTF-8, and the code exchange's reply searched for a
// token. The input is one or more links, a line each; after the first NUL it
// is the exchange's reply body.
#include "account/deep_link.hpp"
#include "support/strict_json.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

bool is_lower_ascii_free(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 'A' && c <= 'Z') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorn::account;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view links = input.substr(0, nul);

    std::vector<std::string> args{"vorn"};
    for (std::size_t at = 0; at <= links.size();) {
        const auto end = std::min(links.find('\n', at), links.size());
        args.emplace_back(links.substr(at, end - at));
        at = end + 1;
    }
    const nlohmann::json found = deep_links_in(args);
    check(found.is_array() && found.size() < args.size(), "a launch holds more links than arguments");

    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto parts = parse_deep_link(args[i]);
        if (!parts) continue;
        check(!parts->scheme.empty() && is_lower_ascii_free(parts->scheme) && is_lower_ascii_free(parts->host),
              "scheme or host not lower-cased");
        const QueryPairs pairs = parse_form_query(parts->query);
        for (const auto& [key, value] : pairs) {
            // Every decoded text goes into events and the keychain as JSON: it must be UTF-8.
            (void)nlohmann::json(key).dump();
            (void)nlohmann::json(value).dump();
        }
        const auto token = deep_link_query_value(pairs, {"token", "access_token", "session_token", "authToken"});
        if (token) (void)nlohmann::json(*token).dump();
    }

    if (nul != std::string_view::npos) {
        const nlohmann::json reply = vorn::support::parse_json_or_discarded(input.substr(nul + 1));
        if (!reply.is_discarded()) {
            if (const auto token = find_exchanged_token(reply)) check(reply.is_object(), "a token outside an object");
        }
    }
    return 0;
}
