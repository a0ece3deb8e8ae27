#pragma once

#include "support/guarded.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorn::shortcuts {

// The windows the hide shortcut has hidden, to show them again: none at start.
struct HideState {
    static constexpr std::string_view k_name = "HideState";
    support::Guarded<std::vector<std::string>> hidden;
};

}  // namespace vorn::shortcuts
