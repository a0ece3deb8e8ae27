#include "platform/linux/secret_store_libsecret.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace vorn::platform::linux_desktop {
namespace {

const SecretSchema* vorn_schema() {
    // Built at run time rather than aggregate-initialised: the struct has
    // reserved fields that an initialiser list would leave out.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.vorn.app.Secret";
        // Look up by the two attributes only, never by the schema name.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Only the service's own message goes into the exception: it names the item
// at most, never its secret.
[[noreturn]] void throw_error(GError* raw, const char* fallback) {
    ErrorPtr error(raw);
    throw SecretStoreError(error && error->message && *error->message ? error->message : fallback);
}

}  // namespace

// The binary calls keep the secret's bytes exactly as stored: the text calls
// turn an item whose content type is not text/plain into "no item" and cut a
// secret at its first NUL. Checking that the bytes are UTF-8 is the caller's
// business.
std::optional<std::string> LibsecretStore::read(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(vorn_schema(), nullptr, &error, "service", service.c_str(),
                                                      "account", account.c_str(), nullptr));
    if (error) throw_error(error, "the Secret Service could not read the item");
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes ? bytes : "", bytes ? length : 0);
}

void LibsecretStore::write(const std::string& service, const std::string& account, const std::string& secret) {
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = "Vorn " + account + " (" + service + ")";
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_binary_sync(vorn_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                          nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                                          nullptr);
    if (error || !stored) throw_error(error, "the Secret Service did not store the item");
}

void LibsecretStore::remove(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(vorn_schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error) throw_error(error, "the Secret Service could not delete the item");
}

}  // namespace vorn::platform::linux_desktop
