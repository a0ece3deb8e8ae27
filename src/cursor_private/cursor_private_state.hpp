#pragma once

#include "support/guarded.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::cursor_private {

struct CursorPrivateStatus {
    bool supported = false;
    bool enabled = false;
    std::optional<std::string> error;
    std::uint64_t revision = 0;
};

struct CursorPrivateState {
    static constexpr std::string_view k_name = "CursorPrivateState";
    support::Guarded<CursorPrivateStatus> status;
};

}  // namespace vorn::cursor_private
