#pragma once

#include "support/guarded.hpp"

#include <memory>
#include <string_view>

namespace vorn::realtime {

class LiveSession;  // the connection, its writer, exchanges and listen requests

// The live listening session: none at start.
struct RealtimeState {
    static constexpr std::string_view k_name = "RealtimeState";
    support::Guarded<std::shared_ptr<LiveSession>> session;
};

}  // namespace vorn::realtime
