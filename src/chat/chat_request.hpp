#pragma once

#include "support/http.hpp"

#include <optional>
#include <string>

namespace vorn::chat {

// "vision" when the command's "feature" is exactly "vision", else "ask".
std::string usage_feature(const std::optional<std::string>& feature);

// POST to the backend base address followed by `path`, with the common
// headers, X-Vorn-Usage-Feature and the JSON body, and no time limit.
support::http::Request chat_request(const std::string& path, const std::string& token, const std::string& feature,
                                    std::string body);

// Compact, keys in ascending order, invalid UTF-8 replaced.
std::string compact_json(const nlohmann::json& value);

}  // namespace vorn::chat
