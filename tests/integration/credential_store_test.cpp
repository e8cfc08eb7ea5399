// The credential store where it cannot be used: no session bus at all, a
// keyring whose default collection is locked, a Secret Service that goes
// away and comes back while the store is connected, and one that refuses to
// store a value halfway through a save. Each case runs in a
// process of its own (see CMakeLists.txt): the store keeps its connection
// for the process, and a locked collection cannot be unlocked again without
// a prompt.
// The session's object path, to close it from the test, is in libsecret's
// unstable part.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/credentials/saved_secrets.hpp"
#include "app/shell/tasks/secret_tasks.hpp"
#include "app/shell/tasks/server_tasks.hpp"
#include "tests/support/secret_service_daemon.hpp"
#include "tests/support/secret_tool.hpp"
#include "tests/support/test_profile.hpp"

namespace vorn {
namespace {

constexpr std::string_view kService = "app.vorn.desktop";

// Every store-facing operation, each reduced to the error it gave (none on
// success).
std::vector<std::pair<std::string, std::optional<CredentialError>>> every_operation() {
    CredentialStore& store = system_credential_store();
    std::vector<std::pair<std::string, std::optional<CredentialError>>> results;
    const auto note = [&](std::string name, const auto& result) {
        std::optional<CredentialError> error;
        if (!result) {
            error = result.error();
        }
        results.emplace_back(std::move(name), error);
    };
    note("get", credential_store_get(kService, "server:1:pass"));
    note("set", credential_store_set(kService, "server:1:pass", "vorn-pass-1"));
    note("delete", credential_store_delete(kService, "server:1:pass"));
    note("read server", read_server_password(store, kService, 1));
    note("read nickserv", read_nickserv_password(store, kService, 1));
    note("read sasl", read_sasl_credentials(store, kService, 1));
    note("read proxy", read_proxy_password(store, kService, 1));
    note("read global proxy", read_proxy_password(store, kService, std::nullopt));
    note("write server", write_server_password(store, kService, 1, SecretBuffer("pw")));
    note("write nickserv", write_nickserv_password(store, kService, 1, SecretBuffer("pw")));
    note("write sasl", write_sasl_credentials(store, kService, 1, "u", SecretBuffer("pw")));
    note("write proxy", write_proxy_password(store, kService, std::nullopt, SecretBuffer("pw")));
    note("erase server", erase_server_password(store, kService, 1));
    note("erase nickserv", erase_nickserv_password(store, kService, 1));
    note("erase sasl", erase_sasl_credentials(store, kService, 1));
    note("erase proxy", erase_proxy_password(store, kService, std::nullopt));
    return results;
}

void expect_all_unavailable() {
    for (const auto& [name, error] : every_operation()) {
        ASSERT_TRUE(error) << name << " succeeded";
        EXPECT_EQ(*error, CredentialError::StoreUnavailable) << name;
    }
}

TEST(CredentialStoreWithoutBus, EveryOperationIsUnavailable) {
    // The test's environment leaves nothing through which a bus could be
    // found or started on demand.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"}) {
        ASSERT_EQ(std::getenv(name), nullptr) << name << " is set";
    }
    expect_all_unavailable();
    EXPECT_EQ(credential_error_text(CredentialError::StoreUnavailable),
              "The system credential store is unavailable or access was denied.");

    // The tasks pass it on; saving shows its sentence, the clean-up counts.
    test::TestProfile profile;
    profile.add_server(1);
    const SecretTaskContext context{system_credential_store(), std::string(kService),
                                    make_credential_lock(), profile.handle()};
    EXPECT_EQ(blocking_saved_sign_in(context, 1).error(), CredentialError::StoreUnavailable);
    EXPECT_EQ(blocking_delete_sasl_credentials(context, 1).error(),
              CredentialError::StoreUnavailable);
    const auto saved = blocking_save_server_password(context, 1, SecretBuffer("pw"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "The system credential store is unavailable or access was denied.");
    profile.sql("INSERT INTO removed_servers(id, credentials_pending) VALUES (7, 1);");
    EXPECT_EQ(blocking_clean_removed_credentials(context, {7}), 1u);
}

TEST(CredentialStoreLocked, EveryOperationIsUnavailable) {
    // A value saved while the keyring was open...
    ASSERT_TRUE(
        credential_store_set(kService, "server:1:pass", std::string_view("vorn-pass-1\0pw", 14)));
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    const bool locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_TRUE(locked);
    ASSERT_EQ(error, nullptr);
    // ...is neither found, nor "missing", nor deletable once it is locked.
    expect_all_unavailable();
}

// The store's connection to the service keeps the session in which secrets
// travel. Closed behind its back, the service refuses to create an item (its
// value comes in that session) but still searches and deletes: the save fails
// at its storing step, after the checks that came before it passed.
TEST(CredentialStoreFailedSave, KeepsTheValueSavedBefore) {
    using namespace std::string_literals;
    const std::string service(kService);
    ASSERT_TRUE(credential_store_set(kService, "server:1:nickserv", "vorn-nickserv-1\0old"s));
    ASSERT_TRUE(test::secret_tool_store(service, "server:2:nickserv", "vorn-nickserv-1\0theirs"s));
    ASSERT_TRUE(credential_store_set(kService, "server:1:pass", "vorn-pass-1\0kept"s));

    GError* error = nullptr;
    SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(connection, nullptr);
    const gchar* session = secret_service_get_session_dbus_path(connection);
    ASSERT_NE(session, nullptr);
    GVariant* closed = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(connection)),
        g_dbus_proxy_get_name(G_DBUS_PROXY(connection)), session, "org.freedesktop.Secret.Session",
        "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(closed, nullptr) << error->message;
    g_variant_unref(closed);
    g_object_unref(connection);

    // Over a value vorn saved, and over one another tool filed.
    EXPECT_EQ(credential_store_set(kService, "server:1:nickserv", "vorn-nickserv-1\0new"s).error(),
              CredentialError::StoreUnavailable);
    EXPECT_EQ(credential_store_set(kService, "server:2:nickserv", "vorn-nickserv-1\0new"s).error(),
              CredentialError::StoreUnavailable);
    EXPECT_EQ(test::secret_tool_lookup(service, "server:1:nickserv"), "vorn-nickserv-1\0old"s);
    EXPECT_EQ(test::secret_tool_lookup(service, "server:2:nickserv"), "vorn-nickserv-1\0theirs"s);
    EXPECT_EQ(test::secret_tool_lookup(service, "server:1:pass"), "vorn-pass-1\0kept"s);
}

TEST(CredentialStoreRestartedService, IsReachedAgainOnceTheServiceIsBack) {
    std::optional<test::SecretServiceDaemon> daemon;
    daemon.emplace();
    ASSERT_TRUE(credential_store_set(kService, "server:1:pass", "kept"));

    // Gone while the store is connected: unavailable, not "not found".
    daemon->stop();
    const auto away = credential_store_get(kService, "server:1:pass");
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error(), CredentialError::StoreUnavailable);

    // Back, with its keyring as it was: the first call reaches it.
    daemon.emplace();
    const auto back = credential_store_get(kService, "server:1:pass");
    ASSERT_TRUE(back) << credential_error_text(back.error());
    EXPECT_EQ(back->view(), "kept");
    EXPECT_TRUE(credential_store_delete(kService, "server:1:pass"));
    EXPECT_EQ(credential_store_get(kService, "server:1:pass").error(), CredentialError::NotFound);
}

}  // namespace
}  // namespace vorn
