#pragma once

#include "realtime/answers/listen_request.hpp"

#include <nlohmann/json.hpp>

namespace vorn::realtime {

// Ties the provider's response id to the running generation when the
// response's "/metadata/generation_id" names it (both non-empty): the active
// response id becomes the response's "id" text, or is cleared when it has
// none. Anything else changes nothing. Answer text is accepted only for the
// active response id. With the record's lock held.
void bind_response_to_generation(ListenRequestQueue& queue, const nlohmann::json& response);

}  // namespace vorn::realtime
