/*
 * Has the backend summarise the stored resume and attachments, then stores the result and returns
 * it. The documents are read with a revision, sent as JSON, and the checked reply is written back
 * under that same revision. With nothing to summarise, the stored summary is dropped and null is
 * returned without a request.
 */
#include "documents/context_summary_request.hpp"

#include "account/backend.hpp"
#include "core/app.hpp"
#include "documents/document_store.hpp"
#include "documents/resume_db.hpp"
#include "documents/unicode_text.hpp"
#include "core/command_error.hpp"
#include "support/http.hpp"
#include "support/log.hpp"

#include <chrono>

namespace vorn::documents {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto k_connect_timeout = std::chrono::seconds(15);
constexpr auto k_total_timeout = std::chrono::seconds(120);

std::string request_body(const ResumeAndAttachments& documents, const std::optional<std::string>& description) {
    Json body = Json::object();
    // A blank description is sent as null, the same as a missing one.
    body["description"] = description && !is_blank(*description) ? Json(*description) : Json(nullptr);
    body["resumeText"] = documents.resume ? Json(*documents.resume) : Json(nullptr);
    Json attachments = Json::array();
    for (const auto& [file_name, content] : documents.documents) {
        Json attachment = Json::object();
        attachment["fileName"] = file_name;
        attachment["content"] = content;
        attachments.push_back(std::move(attachment));
    }
    body["attachments"] = std::move(attachments);
    // Invalid UTF-8 in a document is replaced in the output; the default handler would throw
    // instead.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::int64_t now_ms_or_zero() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 gives 0 instead of a negative time.
    if (since_epoch.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace

boost::asio::awaitable<Json> summarize_listen_context(App& app, std::string token,
                                                      std::optional<std::string> description) {
    ResumeDb& store = app.state<ResumeDb>();
    // The documents and their revision come from one reading, so the write below knows what it summarised.
    const auto [documents, revision] = read_documents_with_revision(store);
    // A blank resume alone counts as nothing, but one attachment is enough to go on, even beside a
    // blank resume.
    if ((!documents.resume || is_blank(*documents.resume)) && documents.documents.empty()) {
        drop_context_summary(store);
        co_return nullptr;
    }

    support::http::Request request;
    request.method = "POST";
    request.url = account::resolve_api_base_url() + "/api/listen/context/summarize";
    request.headers = account::backend_headers(&token, true);
    request.body = request_body(documents, description);
    request.connect_timeout = k_connect_timeout;
    request.timeout = k_total_timeout;
    // The documents can change while this waits, which is why the revision read earlier goes along
    // with the write.
    const support::http::Response response = co_await support::http::send(app.runtime(), std::move(request));
    if (response.status < 200 || response.status > 299) throw CommandError(account::build_api_error(response));

    const nlohmann::json reply = support::http::parse_json_body(response);
    // Points into reply, so reply must outlive it and the text reference taken below.
    const nlohmann::json* summary = nullptr;
    if (reply.is_object())
        if (auto it = reply.find("summary"); it != reply.end() && it->is_string()) summary = &*it;
    // A reply that is no object, or whose summary is missing, not a string or blank, ends here,
    // before the stored summary is touched.
    if (summary == nullptr || is_blank(summary->get_ref<const std::string&>())) throw CommandError(k_invalid_summary);
    const std::string& text = summary->get_ref<const std::string&>();

    if (!store_context_summary(store, text, now_ms_or_zero(), revision))
        support::logger("vorn::documents")
            ->info("The context summary was not stored: the documents changed while it was computed");
    // The caller gets the summary even when it was not stored.
    co_return Json(text);
}

}  // namespace vorn::documents
