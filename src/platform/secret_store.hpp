#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vorn::platform {

class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The desktop's keychain: one secret per (service, account) pair. Calls may
// block (a locked keyring can prompt); callers choose the thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // nullopt when there is no such item. Throws SecretStoreError with the
    // keychain's message when it cannot be read.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Creates or replaces the item's secret. Throws SecretStoreError.
    virtual void write(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Deleting a missing item is not an error. Throws SecretStoreError.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace vorn::platform
