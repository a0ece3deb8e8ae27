#pragma once

#include "realtime/session_record/listen_request_record.hpp"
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

const char* status_text(ListenRequestStatus status);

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

// Nothing when no id is given.
ListenRequest* find_request_by_id(ListenRequestQueue& queue, const std::optional<std::string>& id);
// A response id is given and is the queue's active response id, with a
// generation running.
bool is_active_response(const ListenRequestQueue& queue, const std::optional<std::string>& response_id);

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
