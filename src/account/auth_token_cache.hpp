#pragma once

#include "support/guarded.hpp"

#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::account {

// The session token as last read from or written to the keychain.
class AuthTokenCache {
public:
    static constexpr std::string_view k_name = "AuthTokenCache";

    // A copy of the token, or nothing (also when the slot's lock was poisoned).
    std::optional<std::string> read();
    // Stores a new value and counts the change; a poisoned slot keeps its value.
    void replace(std::optional<std::string> token);
    // Stores `token` only when no save or clear happened since `generation`
    // and the slot is still empty: a late keychain read never undoes either.
    void fill_if_unchanged(std::string token, std::uint64_t generation);
    std::uint64_t generation();

    // The keychain is read at most once per process. The first caller gets
    // true and must call `finish_loading`; the others `wait_until_loaded`.
    bool begin_loading();
    void finish_loading();
    void wait_until_loaded();

private:
    struct Slot {
        std::optional<std::string> token;
        std::uint64_t generation = 0;
    };
    support::Guarded<Slot> m_slot;

    std::mutex m_loading_mutex;
    std::condition_variable m_loading_changed;
    bool m_loading_started = false;
    bool m_loaded = false;
};

}  // namespace vorn::account
