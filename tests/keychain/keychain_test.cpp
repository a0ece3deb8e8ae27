// Talks to a real Secret Service: run it through run_with_keyring.sh, which
// gives it a private bus and a throwaway keyring.
#include "platform/linux/secret_store_libsecret.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace vorn::platform::linux_desktop {
namespace {

// A service name of our own, so that even a run against someone's real
// keyring never touches their items.
const std::string k_service = "vorn-app-test-" + std::to_string(::getpid());

// The labels of the items that match service and account, searched without
// any schema: what another program asking the service would find.
std::vector<std::string> labels_of(const std::string& service, const std::string& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    GList* items = secret_password_searchv_sync(nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        ADD_FAILURE() << "search failed: " << error->message;
        g_error_free(error);
        return {};
    }
    std::vector<std::string> labels;
    for (GList* it = items; it; it = it->next) {
        gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(it->data));
        labels.emplace_back(label ? label : "");
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    return labels;
}

class SecretService : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* account : {"session-token", "other"}) store.remove(k_service, account);
    }
    LibsecretStore store;
};

TEST_F(SecretService, AWrittenSecretIsReadBackAlsoByAFreshStore) {
    EXPECT_EQ(store.read(k_service, "session-token"), std::nullopt);
    store.write(k_service, "session-token", "tok-1");
    EXPECT_EQ(store.read(k_service, "session-token"), "tok-1");
    EXPECT_EQ(LibsecretStore().read(k_service, "session-token"), "tok-1");
}

TEST_F(SecretService, AnOverwriteReplacesTheOneItemAndTheLabelHoldsNoSecret) {
    store.write(k_service, "session-token", "first-secret");
    store.write(k_service, "session-token", "second-secret");
    EXPECT_EQ(store.read(k_service, "session-token"), "second-secret");

    const auto labels = labels_of(k_service, "session-token");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], "Vorn session-token (" + k_service + ")");
}

TEST_F(SecretService, SecretsComeBackByteForByte) {
    const std::string cases[] = {
        "",                                  // an item with empty data is not a missing item
        "eyJhbGciOi.J9-_~+/=",               // token punctuation
        "caf\xC3\xA9 \xE2\x82\xAC",          // multi-byte UTF-8
        std::string("a\0b", 3),              // no cut at a NUL
        "\xFF\xFE not UTF-8",                // handed over for the caller to reject
    };
    for (const auto& secret : cases) {
        SCOPED_TRACE(testing::PrintToString(secret));
        store.write(k_service, "session-token", secret);
        EXPECT_EQ(LibsecretStore().read(k_service, "session-token"), std::optional<std::string>(secret));
    }
}

TEST_F(SecretService, ItemsAreKeptApartByAccountAndRemoveIsIdempotent) {
    store.write(k_service, "session-token", "mine");
    store.write(k_service, "other", "theirs");

    store.remove(k_service, "session-token");
    EXPECT_NO_THROW(store.remove(k_service, "session-token"));
    EXPECT_EQ(store.read(k_service, "session-token"), std::nullopt);
    EXPECT_TRUE(labels_of(k_service, "session-token").empty());
    EXPECT_EQ(store.read(k_service, "other"), "theirs");
}

}  // namespace
}  // namespace vorn::platform::linux_desktop
