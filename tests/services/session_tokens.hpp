#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::test_services {

// The session tokens the services hand out on a code exchange or a refresh: a
// random nonce with its HMAC-SHA256 under a key of their own, so that every
// token they minted is known again without a list of them, and, with the key
// kept in a state folder, after a restart too.
class SessionTokenMint {
public:
    static constexpr std::string_view k_prefix = "test-session-";

    SessionTokenMint();  // a key for this process alone
    // The key in `state_dir`/token-key, made on the first start with that folder.
    explicit SessionTokenMint(const std::filesystem::path& state_dir);

    std::string mint() const;
    bool minted(std::string_view token) const;

private:
    std::array<unsigned char, 32> m_key{};
};

}  // namespace vorn::test_services
