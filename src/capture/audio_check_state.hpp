#pragma once

#include "realtime/realtime_state.hpp"
#include "support/async_mutex.hpp"
#include "support/guarded.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::capture {

// A level check of one source, fed into a record of its own.
struct ActiveAudioCheck {
    std::string id;
    std::shared_ptr<realtime::RealtimeState> session;
};

// The latest audio check, kept after it ends so its last status stays
// readable; and the lock that a check start and a session start hold for
// their whole run, so the two never hold the audio devices at once.
struct AudioCheckState {
    static constexpr std::string_view k_name = "AudioCheckState";
    support::Guarded<std::optional<ActiveAudioCheck>> current;
    support::AsyncMutex start_lock;
    std::chrono::milliseconds auto_stop{15'000};
};

}  // namespace vorn::capture
