#pragma once

#include "support/guarded.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::account {

struct RememberedCode {
    std::string code;
    std::int64_t received_at_ms = 0;
};

// The last sign-in code that arrived by deep link, so a repeat is not exchanged twice.
struct DeepLinkCodeGuard {
    static constexpr std::string_view k_name = "DeepLinkCodeGuard";
    support::Guarded<std::optional<RememberedCode>> last;
};

}  // namespace vorn::account
