#pragma once

#include "realtime/context/listen_context.hpp"
#include "support/guarded.hpp"

#include <optional>
#include <string_view>

namespace vorn::realtime {

// The user's description of the meeting or interview, in memory only: none
// at start, never written to disk. Its `language` is the preferred language.
struct ListenContextStore {
    static constexpr std::string_view k_name = "ListenContextStore";
    support::Guarded<std::optional<ListenContext>> stored;
};

}  // namespace vorn::realtime
