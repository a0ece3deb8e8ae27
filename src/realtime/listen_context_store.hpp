#pragma once

#include "support/guarded.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::realtime {

struct ListenContext;

struct StoredListenContext {
    std::shared_ptr<const ListenContext> context;
    std::optional<std::string> preferred_language;
};

// The user's description of the meeting or interview: none at start.
struct ListenContextStore {
    static constexpr std::string_view k_name = "ListenContextStore";
    support::Guarded<StoredListenContext> stored;
};

}  // namespace vorn::realtime
