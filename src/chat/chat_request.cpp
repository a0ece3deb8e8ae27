/*
 * Assembles the backend's POST request, with helpers for the feature label and the body text.
 */
#include "chat/chat_request.hpp"

#include "account/backend.hpp"

#include <nlohmann/json.hpp>

namespace vorn::chat {

std::string usage_feature(const std::optional<std::string>& feature) {
    return feature && *feature == "vision" ? "vision" : "ask";
}

support::http::Request chat_request(const std::string& path, const std::string& token, const std::string& feature,
                                    std::string body) {
    support::http::Request request;
    request.method = "POST";
    request.url = account::resolve_api_base_url() + path;
    // The insertion below needs a non-empty list with the content type last, as it goes in at
    // end() - 1.
    request.headers = account::backend_headers(&token);
    // Beside the common headers, before the content type.
    request.headers.insert(request.headers.end() - 1, {"X-Vorn-Usage-Feature", feature});
    request.body = std::move(body);
    return request;
}

std::string compact_json(const nlohmann::json& value) {
    // Indent -1 keeps it on one line; the default error handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorn::chat
