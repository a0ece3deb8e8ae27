/*
 * Ties a response to the running generation through the generation_id that build_response_create
 * put into the request's metadata, so a late response of an earlier generation cannot become the
 * active one.
 */
#include "realtime/answers/response_binding.hpp"

namespace vorn::realtime {

void bind_response_to_generation(ListenRequestQueue& queue, const nlohmann::json& response) {
    if (!response.is_object()) return;
    const auto metadata = response.find("metadata");
    if (metadata == response.end() || !metadata->is_object()) return;
    const auto generation = metadata->find("generation_id");
    if (generation == metadata->end() || !generation->is_string()) return;
    const auto& generation_id = generation->get_ref<const std::string&>();
    if (generation_id.empty() || !queue.active_request_id) return;
    const ListenRequest* request = find_listen_request(queue, *queue.active_request_id);
    if (!request || !request->generation_id || request->generation_id->empty() ||
        *request->generation_id != generation_id)
        return;
    // A matching response without a text id clears the old id, so that no earlier response stays
    // accepted.
    const auto id = response.find("id");
    if (id != response.end() && id->is_string())
        queue.active_response_id = id->get<std::string>();
    else
        queue.active_response_id.reset();
}

}  // namespace vorn::realtime
