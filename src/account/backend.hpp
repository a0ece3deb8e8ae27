#pragma once

#include "config/build_settings.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vorn::support::http {
struct Response;
}

namespace vorn::account {

// "VornApp/<version> <shell>": sent as X-App-Client on every backend request.
inline const std::string k_client_identification = std::string("VornApp/") + config::k_app_version + " webkitgtk";

// VORN_API_URL_DEV, character for character, when it is set and valid UTF-8;
// else the built-in address. Read anew on every call.
std::string resolve_api_base_url();

using Headers = std::vector<std::pair<std::string, std::string>>;

// X-App-Client, then Authorization when a token is given, then Content-Type.
Headers backend_headers(const std::string* token, bool json_content = true);

// The error text of a reply whose status is outside 200-299: the body's code
// (else the x-error-code header) with the message and status, or, without a
// code, "Chat API error: " with the status and the first 500 characters of
// the body. Never fails.
std::string build_api_error(const support::http::Response& response);

}  // namespace vorn::account
