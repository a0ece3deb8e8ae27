#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::account {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct DeepLinkParts {
    std::string scheme;  // lower-cased
    std::string host;    // lower-cased, empty without "//"
    std::string query;   // undecoded, without "?" and the fragment
};

// Enough of RFC 3986 for our own links: a scheme, "//", a host, then an
// optional path, query and fragment. None without a valid scheme.
std::optional<DeepLinkParts> parse_deep_link(std::string_view url);

// A form-encoded query: pairs split at "&" (empty pieces skipped), key and
// value at the first "=", "+" is a space, percent escapes decoded with invalid
// UTF-8 replaced.
QueryPairs parse_form_query(std::string_view query);

// The value of the first pair, in query order, whose key is one of `keys`.
std::optional<std::string> deep_link_query_value(const QueryPairs& pairs, const std::vector<std::string_view>& keys);

// The sign-in links ("vorn://auth?token=..." or "?code=..."), a JSON array of
// URL texts. Each token is checked with the account service before it is
// stored; each code is traded for a token once (a repeat within 5 s is ignored).
void handle_deep_link(App& app, const nlohmann::json& urls);

// "Code exchange succeeded but no token was returned" unless one of the
// reply's token members holds a string, taken in the service's order.
std::optional<std::string> find_exchanged_token(const nlohmann::json& reply);

// The arguments of a launch that are sign-in links ("vorn:..."), as the JSON
// array handle_deep_link takes.
nlohmann::json deep_links_in(const std::vector<std::string>& args);

// Opens the account service's sign-in page in the browser.
void sign_in(App& app);

}  // namespace vorn::account
