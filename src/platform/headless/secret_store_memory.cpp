/*
 * Keeps secrets in a map keyed by service and account, under one mutex. Reads, writes and removes
 * first pass through take_failure(), which counts the call and hands out an armed error. A delayed
 * read waits on the condition variable that the destructor uses to cut such waits short.
 */
#include "platform/headless/secret_store_memory.hpp"

namespace vorn::platform::headless {

MemorySecretStore::~MemorySecretStore() {
    std::unique_lock lock(m_mutex);
    m_closing = true;
    m_wake.notify_all();
    // Waiting gives up the mutex, which the delayed reads need to wake and count themselves out.
    m_wake.wait(lock, [&] { return m_reads_in_flight == 0; });
}

std::optional<std::string> MemorySecretStore::take_failure(Op op) {
    // Counted before the failure lookup, so failing calls are included.
    ++m_calls[op];
    auto it = m_failures.find(op);
    if (it == m_failures.end() || it->second.empty()) return std::nullopt;
    std::string message = std::move(it->second.front());
    it->second.pop_front();
    return message;
}

std::optional<std::string> MemorySecretStore::read(const std::string& service, const std::string& account) {
    std::unique_lock lock(m_mutex);
    const std::optional<std::string> failure = take_failure(Op::read);
    std::optional<std::string> answer;
    if (auto it = m_items.find({service, account}); it != m_items.end()) answer = it->second;

    if (m_read_delay.count() > 0) {
        // Only delayed reads are counted; the destructor waits for this to return to zero.
        ++m_reads_in_flight;
        // The wait releases the lock, so writes and removes go on meanwhile.
        m_wake.wait_for(lock, m_read_delay, [&] { return m_closing; });
        --m_reads_in_flight;
        // Notified with the lock held, so the destructor cannot get past its wait until this read
        // releases the mutex on leaving.
        m_wake.notify_all();
    }
    if (failure) throw SecretStoreError(*failure);
    return answer;
}

void MemorySecretStore::write(const std::string& service, const std::string& account, const std::string& secret) {
    std::lock_guard lock(m_mutex);
    if (auto failure = take_failure(Op::write)) throw SecretStoreError(*failure);
    m_items[{service, account}] = secret;
}

void MemorySecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_mutex);
    if (auto failure = take_failure(Op::remove)) throw SecretStoreError(*failure);
    // Removing an absent item does nothing and raises no error.
    m_items.erase({service, account});
}

void MemorySecretStore::fail_next(Op op, std::string message) {
    std::lock_guard lock(m_mutex);
    m_failures[op].push_back(std::move(message));
}

void MemorySecretStore::block_reads_for(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    m_read_delay = delay;
}

void MemorySecretStore::set_raw(const std::string& service, const std::string& account, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_items[{service, account}] = value;
}

std::size_t MemorySecretStore::count() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::size_t MemorySecretStore::calls(Op op) const {
    std::lock_guard lock(m_mutex);
    auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

}  // namespace vorn::platform::headless
