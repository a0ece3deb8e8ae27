#pragma once

#include "realtime/answers/listen_request.hpp"

namespace vorn::realtime {

// Leaves no request waiting for an answer that will never come: the active
// generation ends unfinished, nothing stays queued, and every "queued" request
// becomes "available" (never begun) or "incomplete". With the record's lock
// held; the caller publishes the list.
void settle_session_requests(ListenRequestQueue& queue);

}  // namespace vorn::realtime
