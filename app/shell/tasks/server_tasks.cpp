/*
 * Adds a server and clears secrets filed under server ids, with both kinds of work running under
 * the credential lock. Adding goes back and forth between the stores: the row is inserted to learn
 * its id, the secrets under that id are erased, and the details are saved last. Cleaning erases
 * first and marks the server afterwards, so a server is not marked while one of its erasures has
 * failed.
 */
#include "app/shell/tasks/server_tasks.hpp"

#include <array>

#include "app/shell/credentials/saved_secrets.hpp"
#include "core/profile/servers/removed_servers.hpp"

namespace vorn {
namespace {

using Erasure = Result<void, CredentialError> (*)(CredentialStore&, std::string_view, std::int64_t);

// Narrows the optional id of erase_proxy_password to a plain one so that it fits the Erasure
// pointer type; the global proxy cannot be reached through the table.
Result<void, CredentialError> erase_server_proxy_password(CredentialStore& store,
                                                          std::string_view service,
                                                          std::int64_t server_id) {
    return erase_proxy_password(store, service, server_id);
}

// Every secret a server can have, in the order they are erased.
constexpr std::array<Erasure, 4> kServerSecretErasures = {
    erase_server_password, erase_sasl_credentials, erase_nickserv_password,
    erase_server_proxy_password};

// Erases all four, always all four; true when each is gone.
bool erase_server_secrets(const SecretTaskContext& context, std::int64_t server_id) {
    bool all_gone = true;
    for (const Erasure erase : kServerSecretErasures) {
        // The erasure stands to the left of the &&, so it runs even after an earlier one failed.
        // Swapped round, the first failure would skip the rest.
        all_gone = erase(context.store, context.service_name, server_id).has_value() && all_gone;
    }
    return all_gone;
}

Error store_failure(const ProfileError& error) {
    return Error{error.display_text()};
}

}  // namespace

Result<std::int64_t, Error> blocking_add_server(const SecretTaskContext& context,
                                                const NewServer& server,
                                                const ServerDetails& details) {
    auto held = context.credential_lock->try_lock();
    if (!held) {
        return fail(Error{std::string(kCredentialLockUnavailable)});
    }
    if (!usable_service_name(context.service_name)) {
        return fail(Error{std::string(credential_error_text(CredentialError::Invalid))});
    }
    std::int64_t server_id = 0;
    {
        // The guard is confined to this block, so the database lock is free before the credential
        // store is called below.
        auto store = lock_open_profile(*context.database);
        if (!store) {
            return fail(std::move(store).error());
        }
        auto inserted = insert_server(**store.value(), server);
        if (!inserted) {
            return fail(store_failure(inserted.error()));
        }
        server_id = *inserted;
    }
    // Ids are never reused within a profile, but a deleted profile's secrets
    // may still be filed under this one; a new server starts with none.
    erase_server_secrets(context, server_id);
    // Locked afresh, so the profile has to be found open a second time.
    auto store = lock_open_profile(*context.database);
    if (!store) {
        return fail(std::move(store).error());
    }
    auto saved = save_server_details(**store.value(), server_id, details);
    if (!saved) {
        return fail(store_failure(saved.error()));
    }
    return server_id;
}

std::size_t blocking_clean_removed_credentials(const SecretTaskContext& context,
                                               const std::vector<std::int64_t>& server_ids) {
    auto held = context.credential_lock->try_lock();
    if (!held || !usable_service_name(context.service_name)) {
        // Nothing was tried, so every id counts as not cleaned.
        return server_ids.size();
    }
    std::size_t not_cleaned = 0;
    for (const std::int64_t server_id : server_ids) {
        if (!erase_server_secrets(context, server_id)) {
            ++not_cleaned;
            // Leaves the server unmarked and goes on to the next id: one failure among three gives
            // 1, not an early end.
            continue;
        }
        const auto marked = with_open_store(*context.database, [&](ProfileStore& store) {
            return mark_credentials_cleaned(store, server_id);
        });
        // The outer result covers reaching the store and the inner one the marking itself; failing
        // at either counts the id, although its secrets are already gone.
        if (!marked || !marked->has_value()) {
            ++not_cleaned;
        }
    }
    return not_cleaned;
}

void blocking_erase_seeded_server_credentials(const SecretTaskContext& context,
                                              std::int64_t server_id) {
    auto held = context.credential_lock->try_lock();
    if (!held || !usable_service_name(context.service_name)) {
        return;
    }
    erase_server_secrets(context, server_id);
}

}  // namespace vorn
