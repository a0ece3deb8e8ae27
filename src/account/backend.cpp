/*
 * Supplies what backend requests share: the base address, the headers, and one readable error text
 * for a failed reply. The error text takes its code and message from the JSON body where it can
 * and falls back to a header or the raw body.
 */
#include "account/backend.hpp"

#include "config/build_settings.hpp"
#include "support/http.hpp"
#include "support/text.hpp"
#include "support/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>

namespace vorn::account {
namespace {

constexpr std::size_t k_error_body_chars = 500;

bool is_header_text(std::string_view v) {
    for (unsigned char c : v)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

// Text is valid when repairing it changes nothing.
bool is_valid_utf8(std::string_view s) { return support::to_valid_utf8(s) == s; }

}  // namespace

std::string resolve_api_base_url() {
    const char* v = std::getenv("VORN_API_URL_DEV");
    if (v != nullptr && is_valid_utf8(v)) return v;
    return config::k_built_in_api_url;
}

Headers backend_headers(const std::string* token, bool json_content) {
    Headers h{{"X-App-Client", k_client_identification}};
    if (token != nullptr) h.emplace_back("Authorization", "Bearer " + *token);
    if (json_content) h.emplace_back("Content-Type", "application/json");
    return h;
}

std::string build_api_error(const support::http::Response& response) {
    std::optional<std::string> code;
    // Only a first choice: a string "code" in the body replaces it below.
    if (auto header = response.header("x-error-code"); header && is_header_text(*header)) code = *header;

    std::optional<std::string> message;
    auto body = support::parse_json_or_discarded(response.body);
    if (body.is_object() && !body.empty()) {
        if (auto it = body.find("code"); it != body.end() && it->is_string()) code = it->get<std::string>();
        if (auto it = body.find("message"); it != body.end() && it->is_string()) message = it->get<std::string>();
    }

    const std::string status = support::http::status_text(response.status);
    if (code && message) return *code + ": " + *message + " (" + status + ")";
    if (code) return *code + " (" + status + ")";
    // A message without a code also ends here, shown as part of the raw body. The body is repaired
    // before the cut, so characters are counted on valid UTF-8.
    return "Chat API error: " + status + " \u2014 " +
           support::take_chars(support::to_valid_utf8(response.body), k_error_body_chars);
}

}  // namespace vorn::account
