#pragma once

#include "platform/secret_store.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace vorn::platform::headless {

// A keychain in memory, with hooks to make it fail or answer late.
class MemorySecretStore final : public SecretStore {
public:
    enum class Op { read, write, remove };

    MemorySecretStore() = default;
    // Wakes reads still waiting out block_reads_for() and waits until they
    // have returned, so a caller that abandoned a slow read cannot outlive us
    // inside it.
    ~MemorySecretStore() override;
    MemorySecretStore(const MemorySecretStore&) = delete;
    MemorySecretStore& operator=(const MemorySecretStore&) = delete;

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;

    // The next call of this kind throws SecretStoreError(message) and changes
    // nothing. Each call arms one failure; they are used in order.
    void fail_next(Op op, std::string message);
    // Every read from now on waits this long before answering (zero: no
    // wait). Its answer, or its armed failure, is fixed when the read starts,
    // so a late answer shows what the store held back then.
    void block_reads_for(std::chrono::milliseconds delay);
    // Puts an item in place without going through write(): no armed failure
    // is used and calls() does not change.
    void set_raw(const std::string& service, const std::string& account, const std::string& value);
    // How many items the store holds.
    std::size_t count() const;
    // How many calls of this kind were made, failed ones included.
    std::size_t calls(Op op) const;

private:
    using Key = std::pair<std::string, std::string>;
    // Takes the armed failure for `op`, if any; m_mutex must be held.
    std::optional<std::string> take_failure(Op op);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Key, std::string> m_items;
    std::map<Op, std::deque<std::string>> m_failures;
    std::map<Op, std::size_t> m_calls;
    std::chrono::milliseconds m_read_delay{0};
    std::size_t m_reads_in_flight = 0;
    bool m_closing = false;
};

}  // namespace vorn::platform::headless
