#pragma once

#include "platform/secret_store.hpp"

namespace vorn::platform::linux_desktop {

// The Secret Service (gnome-keyring, KWallet) through libsecret. Items live in
// the default collection and are found by their "service" and "account"
// attributes alone, whatever schema name the item carries.
// Every call is a blocking D-Bus round trip (a locked collection can prompt):
// keep it off the GTK main thread.
class LibsecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;
};

}  // namespace vorn::platform::linux_desktop
