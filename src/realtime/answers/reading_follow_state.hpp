#pragma once

#include "support/guarded.hpp"

#include <memory>
#include <string_view>

namespace vorn::realtime {

class ReadingFollowSession;  // carries its stop signal and the task running it

// One slot: the active reading-follow session, or nothing.
struct ReadingFollowState {
    static constexpr std::string_view k_name = "ReadingFollowState";
    support::Guarded<std::shared_ptr<ReadingFollowSession>> slot;
};

}  // namespace vorn::realtime
