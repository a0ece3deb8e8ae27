/*
 * Moves listen requests from available through queued and generating to answered or incomplete,
 * and turns them into JSON for the app's events. The functions share one queue, which holds the
 * list and the ids of the waiting request, the generating request and the response being received.
 * A generation opens with begin_request_generation and closes with finish_active_generation, which
 * cuts the collected raw answer into its parts. A change of status raises the request's version,
 * so a reader can tell a newer copy from an older one.
 */
#include "realtime/answers/listen_request.hpp"

#include "core/app.hpp"
#include "realtime/answers/answer_cues.hpp"
#include "realtime/context/listen_context.hpp"
#include "support/unicode_text.hpp"
#include "core/command_error.hpp"

#include <array>
#include <cmath>

namespace vorn::realtime {
namespace {

// The version rises only on a real change; setting the same status twice leaves the request as it
// was.
void set_status(ListenRequest& request, ListenRequestStatus status) {
    if (request.status == status) return;
    request.status = status;
    ++request.version;
}

}  // namespace

const char* status_text(ListenRequestStatus status) {
    switch (status) {
        case ListenRequestStatus::available: return "available";
        case ListenRequestStatus::queued: return "queued";
        case ListenRequestStatus::generating: return "generating";
        case ListenRequestStatus::answered: return "answered";
        case ListenRequestStatus::incomplete: return "incomplete";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new status lacks its case.
    return "available";
}

ListenRequest new_listen_request(std::string question, std::string recent_transcript) {
    ListenRequest request;
    request.id = new_uuid_v4();
    request.task_id = request.id;
    request.question = std::move(question);
    request.recent_transcript = std::move(recent_transcript);
    return request;
}

// The returned reference points into the vector and lasts until the next append, which may move
// the items.
ListenRequest& add_listen_request(ListenRequestQueue& queue, ListenRequest request) {
    if (queue.items.size() >= ListenRequestQueue::k_max_requests) throw CommandError("request_limit");
    return queue.items.emplace_back(std::move(request));
}

ListenRequest clone_listen_request(const ListenRequest& request) { return request; }

// Ordered JSON keeps the members in the order written here. A missing generation id or translation
// language becomes null, while a missing parent id leaves its member out.
nlohmann::ordered_json listen_request_json(const ListenRequest& r) {
    using Json = nlohmann::ordered_json;
    Json suggestions = Json::array();
    for (const auto& s : r.suggestions) suggestions.push_back(Json{{"label", s.label}, {"instruction", s.instruction}});
    Json out = Json::object();
    out["id"] = r.id;
    out["taskId"] = r.task_id;
    out["taskRevision"] = r.task_revision;
    out["question"] = r.question;
    out["answer"] = r.answer;
    out["cues"] = r.cues;
    out["suggestions"] = std::move(suggestions);
    out["status"] = status_text(r.status);
    out["generationId"] = r.generation_id ? Json(*r.generation_id) : Json(nullptr);
    out["generationOrder"] = r.generation_order;
    out["translationLanguage"] = r.translation_language ? Json(*r.translation_language) : Json(nullptr);
    out["version"] = r.version;
    // JSON has no infinity or NaN, so a priority that is not finite is written as null.
    out["priority"] = std::isfinite(r.priority) ? Json(r.priority) : Json(nullptr);
    if (r.parent_id) out["parentId"] = *r.parent_id;
    return out;
}

nlohmann::ordered_json listen_request_list_json(const std::vector<ListenRequest>& items) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& r : items) list.push_back(listen_request_json(r));
    return list;
}

std::string serialize_listen_request(const ListenRequest& request) { return write_json(listen_request_json(request)); }

std::string serialize_listen_request_list(const std::vector<ListenRequest>& items) {
    return write_json(listen_request_list_json(items));
}

ListenRequest* find_listen_request(ListenRequestQueue& queue, const std::string& id) {
    for (auto& r : queue.items)
        if (r.id == id) return &r;
    return nullptr;
}

ListenRequest* find_request_by_id(ListenRequestQueue& queue, const std::optional<std::string>& id) {
    return id ? find_listen_request(queue, *id) : nullptr;
}

bool is_active_response(const ListenRequestQueue& queue, const std::optional<std::string>& response_id) {
    return response_id && queue.active_request_id && queue.active_response_id &&
           *queue.active_response_id == *response_id;
}

// A generating or answered request is left alone before the waiting slot is touched. The slot
// holds one id: with A waiting, queueing B stores B, releases A and marks B queued. Queueing B
// again changes nothing, not even its version.
void queue_listen_request(ListenRequestQueue& queue, const std::string& id) {
    ListenRequest* request = find_listen_request(queue, id);
    if (!request) throw CommandError("request_missing");
    if (request->status == ListenRequestStatus::generating || request->status == ListenRequestStatus::answered) return;
    std::optional<std::string> displaced = queue.queued_request_id;
    queue.queued_request_id = id;
    if (displaced && *displaced != id) release_displaced_request(queue, *displaced);
    set_status(*request, ListenRequestStatus::queued);
}

// The generation id tells whether the request ever ran, since finishing keeps it: one that ran
// becomes incomplete, one that did not becomes available. The queue's waiting id is not cleared
// here, so the caller replaces it first.
void release_displaced_request(ListenRequestQueue& queue, const std::string& id) {
    ListenRequest* request = find_listen_request(queue, id);
    if (!request) return;
    set_status(*request, request->generation_id ? ListenRequestStatus::incomplete : ListenRequestStatus::available);
}

void begin_request_generation(ListenRequestQueue& queue, const std::string& request_id,
                              const std::string& generation_id) {
    ++queue.generation;
    if (queue.queued_request_id == request_id) queue.queued_request_id.reset();
    queue.active_request_id = request_id;
    // The previous response's id must go, or is_active_response would still accept it during the
    // new generation.
    queue.active_response_id.reset();
    ListenRequest* request = find_listen_request(queue, request_id);
    if (!request) return;
    request->generation_id = generation_id;
    request->generation_order = queue.generation;
    request->answer.clear();
    request->raw_answer.clear();
    request->cues.clear();
    request->suggestions.clear();
    // Set directly because set_status would skip the version for a request that is already
    // generating, although its fields were just cleared.
    request->status = ListenRequestStatus::generating;
    ++request->version;
}

std::optional<ListenRequest> finish_active_generation(ListenRequestQueue& queue, bool completed) {
    std::optional<std::string> active = std::move(queue.active_request_id);
    // Moving from an optional leaves it holding a value, so this reset is what ends the
    // generation.
    queue.active_request_id.reset();
    if (!active) return std::nullopt;
    queue.active_response_id.reset();
    ListenRequest* request = find_listen_request(queue, *active);
    if (!request) return std::nullopt;
    // The follow-ups are cut from the raw answer first, then the cues from the text that remains;
    // the raw answer is cleared only after both cuts.
    FollowUpCut follow_ups = extract_follow_up_suggestions(request->raw_answer, completed);
    CueCut cues = extract_answer_cues(follow_ups.visible, completed);
    request->answer = std::move(cues.visible);
    request->suggestions = std::move(follow_ups.suggestions);
    request->cues = std::move(cues.cues);
    request->raw_answer.clear();
    // A completed generation whose visible answer is blank still counts as incomplete.
    request->status = completed && !support::is_blank(request->answer) ? ListenRequestStatus::answered
                                                                : ListenRequestStatus::incomplete;
    ++request->version;
    return clone_listen_request(*request);
}

// Frees the waiting slot if this request holds it. The active ids stay as they are, and an unknown
// id changes no request.
void abandon_listen_request(ListenRequestQueue& queue, const std::string& id) {
    if (queue.queued_request_id == id) queue.queued_request_id.reset();
    if (ListenRequest* request = find_listen_request(queue, id)) set_status(*request, ListenRequestStatus::incomplete);
}

void emit_listen_requests(App& app, const ListenRequestQueue& queue) {
    app.emit("realtime:requests", listen_request_list_json(queue.items));
}

void emit_request_updated(App& app, const ListenRequest& request) {
    app.emit("realtime:request-updated", listen_request_json(request));
}

}  // namespace vorn::realtime
