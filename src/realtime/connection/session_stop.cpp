/*
 * Settles the request queue when a session ends; a request's generation id decides its resting
 * status, and each changed request gets a higher version.
 */
#include "realtime/connection/session_stop.hpp"

namespace vorn::realtime {

void settle_session_requests(ListenRequestQueue& queue) {
    finish_active_generation(queue, false);
    queue.queued_request_id.reset();
    for (auto& request : queue.items) {
        if (request.status != ListenRequestStatus::queued) continue;
        request.status = request.generation_id ? ListenRequestStatus::incomplete : ListenRequestStatus::available;
        ++request.version;
    }
}

}  // namespace vorn::realtime
