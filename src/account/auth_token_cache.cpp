/*
 * Keeps the session token and a change counter in one guarded slot, so both are read or changed
 * under the same lock. A separate mutex and condition variable let one thread load the token while
 * others wait.
 */
#include "account/auth_token_cache.hpp"

namespace vorn::account {

std::optional<std::string> AuthTokenCache::read() {
    if (m_slot.poisoned()) return std::nullopt;
    return m_slot.with([](Slot& s) { return s.token; });
}

void AuthTokenCache::replace(std::optional<std::string> token) {
    if (m_slot.poisoned()) return;
    m_slot.with([&](Slot& s) {
        s.token = std::move(token);
        // Clearing counts too: a reader that noted generation 3 finds 4 afterwards, and its late
        // token is dropped.
        ++s.generation;
    });
}

void AuthTokenCache::fill_if_unchanged(std::string token, std::uint64_t generation) {
    if (m_slot.poisoned()) return;
    m_slot.with([&](Slot& s) {
        if (s.generation == generation && !s.token) s.token = std::move(token);
    });
}

std::uint64_t AuthTokenCache::generation() {
    if (m_slot.poisoned()) return 0;
    return m_slot.with([](Slot& s) { return s.generation; });
}

bool AuthTokenCache::begin_loading() {
    std::lock_guard lock(m_loading_mutex);
    if (m_loading_started) return false;
    m_loading_started = true;
    return true;
}

void AuthTokenCache::finish_loading() {
    {
        std::lock_guard lock(m_loading_mutex);
        m_loaded = true;
    }
    m_loading_changed.notify_all();
}

void AuthTokenCache::wait_until_loaded() {
    std::unique_lock lock(m_loading_mutex);
    // The predicate lets a caller that arrives after finish_loading() return at once.
    m_loading_changed.wait(lock, [this] { return m_loaded; });
}

}  // namespace vorn::account
