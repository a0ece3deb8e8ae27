#pragma once

#include "services/test_services.hpp"

#include <optional>
#include <string>

namespace vorn::test_services {

inline constexpr std::string_view k_control_prefix = "/__control/";

// The backend's own endpoints as the server answers them when no script
// replaces them; nothing when the route is not one of them.
std::optional<Reply> builtin_reply(const RecordedRequest& request, const std::string& valid_token);

// The scripting API under k_control_prefix.
Reply control_reply(TestServices& services, const RecordedRequest& request);

Reply no_route();

}  // namespace vorn::test_services
