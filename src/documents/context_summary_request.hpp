#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vorn {
class App;
}

namespace vorn::documents {

inline constexpr const char* k_invalid_summary = "Invalid summary response: missing summary field";

// Asks the backend for one summary of the stored documents and the meeting's
// description and caches it, unless the documents changed while it was
// computed (then it is answered but not stored). Null, with the cached
// summary dropped, when nothing is left to summarise.
boost::asio::awaitable<nlohmann::ordered_json> summarize_listen_context(App& app, std::string token,
                                                                        std::optional<std::string> description);

}  // namespace vorn::documents
