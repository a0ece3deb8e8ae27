#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace vorn::support {
class Runtime;
}

namespace vorn::training {

// What the user names before a practice; the backend researches the company.
struct CompanyResearchRequest {
    std::optional<std::string> company{};
    std::optional<std::string> role{};
    std::optional<std::string> url{};
};

inline constexpr const char* k_company_invalid_request = "company_research_invalid_request";
inline constexpr const char* k_company_network_error = "company_research_network_error";
inline constexpr const char* k_company_invalid_reply = "company_research_invalid_reply";
inline constexpr const char* k_company_empty = "company_research_empty";
inline constexpr std::chrono::seconds k_company_research_timeout{60};

CompanyResearchRequest read_company_research_request(const nlohmann::json& value);

// Each field trimmed, an empty one absent, then the limits in characters
// (company 200, role 300, address 2,048); a company or an address is needed,
// and an address starts with "https://" or "http://". Throws
// "company_research_invalid_request".
CompanyResearchRequest clean_company_research_request(const CompanyResearchRequest& request);

// The present fields only.
std::string company_research_body(const CompanyResearchRequest& cleaned);

// {"contextText", "sources"} from the backend's body: the text trimmed, 1 to
// 20,000 bytes, else "company_research_empty"; sources all or none, the first 8.
nlohmann::ordered_json decode_company_research(const std::string& body);

boost::asio::awaitable<nlohmann::ordered_json> research_company(
    support::Runtime& runtime, const CompanyResearchRequest& request, std::string token,
    std::chrono::milliseconds timeout = k_company_research_timeout);

}  // namespace vorn::training
