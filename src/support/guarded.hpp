#pragma once

#include <mutex>
#include <stdexcept>
#include <utility>

namespace vorn::support {

inline constexpr const char* k_poisoned_lock = "poisoned lock: another task failed inside";

// What every operation on a failed value gets. A runtime error like the
// command errors, so it passes through other locks without poisoning them and
// answers its text to the caller; a type of its own, so a step that may skip
// a failed value catches it by type.
class PoisonedLock : public std::runtime_error {
public:
    PoisonedLock() : std::runtime_error(k_poisoned_lock) {}
};

// A value behind its own mutex. An operation that fails by a broken invariant
// (a std::logic_error: a bad index, a length past the limit, a precondition
// the code itself broke) marks the value failed, and later operations get
// "poisoned lock: another task failed inside" instead of data that broken
// operation may have left half-written. Every other exception (database, I/O,
// command errors, a JSON library's own errors, out of memory) passes through
// and leaves the value usable: those are failures an operation reports, not
// signs that the value is broken.
template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}

    // Runs fn(T&) under the lock and returns its result.
    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        if (m_poisoned) throw PoisonedLock();
        try {
            return std::forward<Fn>(fn)(m_value);
        } catch (const std::logic_error&) {
            m_poisoned = true;
            throw;
        }
    }

    // Readers of caches answer nothing rather than fail.
    bool poisoned() {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

    // For tests and for code that must mark a failure it caught itself.
    void poison() {
        std::lock_guard lock(m_mutex);
        m_poisoned = true;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value;
};

}  // namespace vorn::support
