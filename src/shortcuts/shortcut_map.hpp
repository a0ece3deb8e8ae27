#pragma once

#include "support/guarded.hpp"

#include <map>
#include <string>
#include <string_view>

namespace vorn::shortcuts {

// The registered global shortcuts: kind ("listen", "hide", ...) to accelerator.
struct ShortcutMap {
    static constexpr std::string_view k_name = "ShortcutMap";
    support::Guarded<std::map<std::string, std::string>> by_kind;
};

}  // namespace vorn::shortcuts
