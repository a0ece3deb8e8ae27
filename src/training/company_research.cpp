/*
 * Turns a company, role and address into one authenticated POST to the backend and decodes the
 * answer into a text with its sources. The request passes through three stages: the reader checks
 * only JSON types, the cleaner trims and applies the limits, and the body writer expects already
 * cleaned fields. research_company checks the token and the input before it opens a connection,
 * then the status before it decodes. A reply without usable text fails, while unusable sources
 * only leave the list empty.
 */
#include "training/company_research.hpp"

#include "account/backend.hpp"
#include "chat/chat_request.hpp"
#include "chat/streamed_reply.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "training/practice_frame.hpp"

namespace vorn::training {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

constexpr const char* k_company_path = "/api/context/company";
constexpr std::size_t k_max_sources = 8;
constexpr std::size_t k_max_context_bytes = 20'000;

// Counts the bytes that do not have the form 10xxxxxx, which gives the number of code points in
// valid UTF-8: "é" is 0xC3 0xA9 and counts as 1.
std::size_t scalar_count(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Trims before measuring, so outer white space never uses up the limit, and a field of spaces
// alone comes back absent.
std::optional<std::string> cleaned(const std::optional<std::string>& field, std::size_t limit) {
    if (!field) return std::nullopt;
    const std::string_view trimmed = trim_text(*field);
    if (trimmed.empty()) return std::nullopt;
    if (scalar_count(trimmed) > limit) throw CommandError(k_company_invalid_request);
    return std::string(trimmed);
}

ordered sources_of(const json& reply) {
    ordered sources = ordered::array();
    auto it = reply.find("sources");
    if (it == reply.end() || !it->is_array()) return sources;
    for (const auto& source : *it) {
        const auto* title = source.is_object() ? string_member(source, "title") : nullptr;
        const auto* url = source.is_object() ? string_member(source, "url") : nullptr;
        // One unreadable entry and the list is dropped whole.
        if (title == nullptr || url == nullptr) return ordered::array();
        // The cut comes after the check, so a malformed tenth entry still empties the list
        // although only eight would be kept.
        if (sources.size() < k_max_sources) sources.push_back(ordered{{"title", *title}, {"url", *url}});
    }
    return sources;
}

}  // namespace

CompanyResearchRequest read_company_research_request(const json& value) {
    const RequestReader reader(value);
    return {reader.optional_string("company"), reader.optional_string("role"), reader.optional_string("url")};
}

CompanyResearchRequest clean_company_research_request(const CompanyResearchRequest& request) {
    CompanyResearchRequest out;
    out.company = cleaned(request.company, 200);
    out.role = cleaned(request.role, 300);
    out.url = cleaned(request.url, 2'048);
    // Tested on the cleaned fields, so a company made of spaces counts as missing; a role alone is
    // not enough.
    if (!out.company && !out.url) throw CommandError(k_company_invalid_request);
    if (out.url && !out.url->starts_with("https://") && !out.url->starts_with("http://"))
        throw CommandError(k_company_invalid_request);
    return out;
}

std::string company_research_body(const CompanyResearchRequest& cleaned) {
    json body = json::object();
    if (cleaned.company) body["company"] = *cleaned.company;
    if (cleaned.role) body["role"] = *cleaned.role;
    if (cleaned.url) body["url"] = *cleaned.url;
    return chat::compact_json(body);
}

ordered decode_company_research(const std::string& body) {
    // With exceptions turned off, a syntax error yields a discarded value, which is tested next.
    const json reply = json::parse(body, nullptr, false);
    if (reply.is_discarded()) throw CommandError(k_company_invalid_reply);
    // Valid JSON that is not an object, such as [], ends as "empty" and not as "invalid reply".
    const auto* text = reply.is_object() ? string_member(reply, "contextText") : nullptr;
    if (text == nullptr) throw CommandError(k_company_empty);
    const std::string_view trimmed = trim_text(*text);
    // This limit is in bytes, unlike those of the request: 10,001 two-byte characters make 20,002
    // bytes and fail.
    if (trimmed.empty() || trimmed.size() > k_max_context_bytes) throw CommandError(k_company_empty);
    return ordered{{"contextText", std::string(trimmed)}, {"sources", sources_of(reply)}};
}

// The request is held by reference and read only when the coroutine starts, so it must live until
// the call is awaited.
boost::asio::awaitable<ordered> research_company(support::Runtime& runtime, const CompanyResearchRequest& request,
                                                 std::string token, std::chrono::milliseconds timeout) {
    check_token(token);
    const CompanyResearchRequest clean = clean_company_research_request(request);
    // A token no header can carry is refused before any connection.
    if (!is_header_value(token)) throw CommandError(k_company_network_error);

    support::http::Request http_request;
    http_request.method = "POST";
    http_request.url = account::resolve_api_base_url() + k_company_path;
    http_request.headers = account::backend_headers(&token);
    http_request.body = company_research_body(clean);
    http_request.timeout = timeout;

    std::unique_ptr<chat::StreamedReply> reply;
    try {
        reply = co_await chat::StreamedReply::open(runtime, std::move(http_request));
    } catch (const support::http::HttpError&) {
        throw CommandError(k_company_network_error);
    }
    if (reply->status() < 200 || reply->status() > 299) {
        // The body of a failed request is still read to its end, because build_api_error makes the
        // error text from it.
        const auto whole = co_await reply->read_whole();
        throw CommandError(account::build_api_error(whole));
    }
    // A body that breaks off reads as empty, and so as no JSON.
    const auto whole = co_await reply->read_whole();
    co_return decode_company_research(whole.body);
}

}  // namespace vorn::training
