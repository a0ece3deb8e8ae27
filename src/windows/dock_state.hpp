#pragma once

#include "support/guarded.hpp"

#include <set>
#include <string>
#include <string_view>

namespace vorn::windows {

struct DockLayout {
    std::set<std::string> docked;  // "context", "input", "listen"
};

// Which floating windows hang docked below "main".
struct DockState {
    static constexpr std::string_view k_name = "DockState";
    support::Guarded<DockLayout> layout;
};

}  // namespace vorn::windows
