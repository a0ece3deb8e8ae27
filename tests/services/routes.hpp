#pragma once

#include "services/session_tokens.hpp"
#include "services/test_services.hpp"

#include <optional>
#include <string>

namespace vorn::test_services {

inline constexpr std::string_view k_control_prefix = "/__control/";

// The session tokens the built-in routes take: the scripted one and every
// token of the mint, which also makes the new ones.
struct SessionTokens {
    std::string valid_token;
    const SessionTokenMint& mint;

    bool accepts(std::string_view token) const { return token == valid_token || mint.minted(token); }
};

// The backend's own endpoints as the server answers them when no script
// replaces them; nothing when the route is not one of them.
std::optional<Reply> builtin_reply(const RecordedRequest& request, const SessionTokens& tokens);

// The scripting API under k_control_prefix.
Reply control_reply(TestServices& services, const RecordedRequest& request);

Reply no_route();

}  // namespace vorn::test_services
