// The credential store on the Secret Service, through libsecret.
//
// Entries carry two attributes, "service" and "account", so the user's own
// tools find them (`secret-tool lookup service app.vorn.desktop account
// proxy`). Values are stored as binary ("application/octet-stream"): they
// hold NUL bytes. New entries go to the default collection.
//
// libsecret answers a lookup or a deletion in a locked collection as if there
// were no entry, which would make a locked keyring look empty and a deletion
// look done. So every operation first checks that the default collection
// exists and is unlocked, and anything else is StoreUnavailable.
//
// Saving stores the new value before it removes anything: a save that fails
// halfway leaves the value that worked before.
#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>

#include "app/shell/credentials/credential_store.hpp"

namespace vorn {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Collects the GError of one libsecret call and frees it.
class CallError {
public:
    GError** out() { return &m_raw; }
    bool failed() const { return m_raw != nullptr; }
    ~CallError() {
        if (m_raw != nullptr) {
            g_error_free(m_raw);
        }
    }

private:
    GError* m_raw = nullptr;
};

const SecretSchema& credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = "app.vorn.desktop.Credential";
        // Entries planted or kept by other tools under the same attributes
        // are the same entries.
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return schema;
}

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;

// The process's connection to the Secret Service, kept while it works. A
// failed attempt is not kept: the keyring may start or become reachable
// later in the process, and secrets whose deletion waits for it must then be
// reachable without a restart. Nor is a connection to a service that went
// away: its session belongs to the daemon that ended, so a daemon started
// again would refuse it for good.
class ServiceConnection {
public:
    // A reference to the connection, made now when there is none; null while
    // none can be made.
    ServicePtr get() {
        std::lock_guard lock(m_mutex);
        if (!m_service) {
            CallError error;
            m_service.reset(
                secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
        }
        return ServicePtr(m_service ? static_cast<SecretService*>(g_object_ref(m_service.get()))
                                    : nullptr);
    }

    // Drops `stale` (when it is still the kept one), with libsecret's own
    // shared copy of it, so the next get() connects afresh.
    void forget(SecretService* stale) {
        std::lock_guard lock(m_mutex);
        if (m_service.get() == stale) {
            m_service.reset();
            secret_service_disconnect();
        }
    }

private:
    std::mutex m_mutex;
    ServicePtr m_service;
};

ServiceConnection& service_connection() {
    static ServiceConnection connection;
    return connection;
}

// The attributes of one entry; the strings must outlive the table.
struct EntryAttributes {
    std::string service;
    std::string account;
    std::unique_ptr<GHashTable, HashTableUnref> table;

    EntryAttributes(std::string_view service_name, std::string_view account_name)
        : service(service_name),
          account(account_name),
          table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
        g_hash_table_insert(table.get(), const_cast<char*>("account"), account.data());
    }
};

bool addressable(std::string_view service, std::string_view account) {
    // The attributes are C strings: a NUL would silently name another entry.
    return service.find('\0') == std::string_view::npos &&
           account.find('\0') == std::string_view::npos;
}

using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;

// The default collection of `service` when it exists and is unlocked.
CollectionPtr open_default_collection(SecretService* service) {
    CallError error;
    CollectionPtr collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (!collection || error.failed() || secret_collection_get_locked(collection.get())) {
        return nullptr;
    }
    return collection;
}

bool default_collection_open(SecretService* service) {
    return open_default_collection(service) != nullptr;
}

std::string object_path(gpointer proxy) {
    const gchar* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy));
    return path != nullptr ? path : "";
}

// Deletes every unlocked item under the entry's attributes except `kept`:
// the service replaces only an item whose attributes match exactly, so an
// entry another tool saved under the same service and account (with a schema
// name or other attributes of its own) would otherwise stay beside the new
// one, and a later read could find either. Locked items cannot be read
// either, so they are left alone.
bool remove_other_items(SecretService* service, const EntryAttributes& attributes,
                        const std::string& kept) {
    CallError error;
    GList* found = secret_service_search_sync(service, &credential_schema(), attributes.table.get(),
                                              SECRET_SEARCH_ALL, nullptr, error.out());
    bool removed_all = !error.failed();
    for (GList* node = found; node != nullptr; node = node->next) {
        ItemPtr item(static_cast<SecretItem*>(node->data));
        if (!removed_all || secret_item_get_locked(item.get()) || object_path(item.get()) == kept) {
            continue;
        }
        CallError deletion;
        removed_all =
            secret_item_delete_sync(item.get(), nullptr, deletion.out()) && !deletion.failed();
    }
    g_list_free(found);
    return removed_all;
}

// The connected service when its default collection can be used now. A kept
// connection that fails the check may be one to a service that has since
// started again: it is dropped and one fresh connection is tried.
Result<ServicePtr, CredentialError> usable_service() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        ServicePtr service = service_connection().get();
        if (!service) {
            break;
        }
        if (default_collection_open(service.get())) {
            return service;
        }
        service_connection().forget(service.get());
    }
    return fail(CredentialError::StoreUnavailable);
}

// The service, ready for one call on (service, account).
Result<ServicePtr, CredentialError> service_for(std::string_view service,
                                                std::string_view account) {
    if (!addressable(service, account)) {
        return fail(CredentialError::Invalid);
    }
    return usable_service();
}

class SecretServiceStore final : public CredentialStore {
public:
    Result<SecretBuffer, CredentialError> get(std::string_view service,
                                              std::string_view account) override {
        auto usable = service_for(service, account);
        if (!usable) {
            return fail(usable.error());
        }
        const EntryAttributes attributes(service, account);
        CallError error;
        // libsecret keeps the value in memory it wipes when it frees it.
        std::unique_ptr<SecretValue, SecretValueUnref> value(secret_service_lookup_sync(
            usable->get(), &credential_schema(), attributes.table.get(), nullptr, error.out()));
        if (error.failed()) {
            return fail(CredentialError::StoreUnavailable);
        }
        if (!value) {
            return fail(CredentialError::NotFound);
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return SecretBuffer(std::string_view(bytes, length));
    }

    Result<void, CredentialError> set(std::string_view service, std::string_view account,
                                      std::string_view value) override {
        auto usable = service_for(service, account);
        if (!usable) {
            return fail(usable.error());
        }
        CollectionPtr collection = open_default_collection(usable->get());
        if (!collection) {
            return fail(CredentialError::StoreUnavailable);
        }
        const EntryAttributes attributes(service, account);
        const std::string label = attributes.account + "." + attributes.service;
        std::unique_ptr<SecretValue, SecretValueUnref> secret(secret_value_new(
            value.data(), static_cast<gssize>(value.size()), "application/octet-stream"));
        CallError error;
        ItemPtr stored(secret_item_create_sync(collection.get(), &credential_schema(),
                                               attributes.table.get(), label.c_str(), secret.get(),
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
        if (!stored || error.failed()) {
            return fail(CredentialError::StoreUnavailable);
        }
        // The new value is in place; a failure from here on leaves a second
        // item beside it, which saving again removes.
        if (!remove_other_items(usable->get(), attributes, object_path(stored.get()))) {
            return fail(CredentialError::StoreUnavailable);
        }
        return ok<CredentialError>();
    }

    Result<void, CredentialError> remove(std::string_view service,
                                         std::string_view account) override {
        auto usable = service_for(service, account);
        if (!usable) {
            return fail(usable.error());
        }
        const EntryAttributes attributes(service, account);
        CallError error;
        const bool removed = secret_service_clear_sync(
            usable->get(), &credential_schema(), attributes.table.get(), nullptr, error.out());
        if (error.failed()) {
            return fail(CredentialError::StoreUnavailable);
        }
        if (!removed) {
            return fail(CredentialError::NotFound);
        }
        return ok<CredentialError>();
    }
};

}  // namespace

CredentialStore& system_credential_store() {
    static SecretServiceStore store;
    return store;
}

Result<SecretBuffer, CredentialError> credential_store_get(std::string_view service,
                                                           std::string_view account) {
    return system_credential_store().get(service, account);
}

Result<void, CredentialError> credential_store_set(std::string_view service,
                                                   std::string_view account,
                                                   std::string_view value) {
    return system_credential_store().set(service, account, value);
}

Result<void, CredentialError> credential_store_delete(std::string_view service,
                                                      std::string_view account) {
    return system_credential_store().remove(service, account);
}

}  // namespace vorn
