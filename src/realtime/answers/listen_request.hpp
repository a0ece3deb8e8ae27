#pragma once

#include "realtime/answers/answer_cues.hpp"
#include "support/uuid.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {
class App;
}

namespace vorn::realtime {

// In this order: a rule that speaks of a status at or after "answered" means
// answered or incomplete.
enum class ListenRequestStatus { available, queued, generating, answered, incomplete };

const char* status_text(ListenRequestStatus status);

// One question of the session with its answer, cues, suggestions and status.
struct ListenRequest {
    std::string id;
    std::string task_id;
    std::uint64_t task_revision = 1;
    std::string question;
    std::string answer;
    std::vector<std::string> cues;
    std::vector<Suggestion> suggestions;
    std::string raw_answer;         // as streamed, tag blocks included
    std::string recent_transcript;  // captured at creation
    std::optional<std::string> generation_id;
    std::optional<std::string> translation_language;
    std::optional<std::string> parent_id;
    std::optional<nlohmann::json> follow_up_source;  // {"parent_task", "parent_answer"}
    std::uint64_t generation_order = 0;
    std::uint64_t version = 1;
    double priority = 1.0;
    ListenRequestStatus status = ListenRequestStatus::available;
};

// The session's requests and the scheduler's markers; lives in the session
// record and is only touched under its lock.
struct ListenRequestQueue {
    static constexpr std::size_t k_max_requests = 200;

    std::vector<ListenRequest> items;
    std::optional<std::string> queued_request_id;
    std::optional<std::string> active_request_id;
    std::optional<std::string> active_response_id;
    std::uint64_t generation = 0;
};

// A fresh "available" request whose id and task id are one new UUID.
ListenRequest new_listen_request(std::string question, std::string recent_transcript);

// Appends a request; a list that already holds 200 refuses with "request_limit".
ListenRequest& add_listen_request(ListenRequestQueue& queue, ListenRequest request);

ListenRequest clone_listen_request(const ListenRequest& request);
nlohmann::ordered_json listen_request_json(const ListenRequest& request);
nlohmann::ordered_json listen_request_list_json(const std::vector<ListenRequest>& items);
std::string serialize_listen_request(const ListenRequest& request);
std::string serialize_listen_request_list(const std::vector<ListenRequest>& items);

ListenRequest* find_listen_request(ListenRequestQueue& queue, const std::string& id);

// Throws CommandError "request_missing" for an unknown id.
void queue_listen_request(ListenRequestQueue& queue, const std::string& id);
void release_displaced_request(ListenRequestQueue& queue, const std::string& id);
void begin_request_generation(ListenRequestQueue& queue, const std::string& request_id,
                              const std::string& generation_id);
// The finished request, cut into answer, cues and suggestions; nothing when no
// generation was active or its request is gone.
std::optional<ListenRequest> finish_active_generation(ListenRequestQueue& queue, bool completed);
void abandon_listen_request(ListenRequestQueue& queue, const std::string& id);

// "realtime:requests" with every request, and "realtime:request-updated" with one.
void emit_listen_requests(App& app, const ListenRequestQueue& queue);
void emit_request_updated(App& app, const ListenRequest& request);

// Request and generation ids.
using support::new_uuid_v4;

}  // namespace vorn::realtime
