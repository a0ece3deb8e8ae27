#pragma once

#include "support/guarded.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorn::account {

// The session token as last read from or written to the keychain.
struct AuthTokenCache {
    static constexpr std::string_view k_name = "AuthTokenCache";
    support::Guarded<std::optional<std::string>> token;
};

}  // namespace vorn::account
