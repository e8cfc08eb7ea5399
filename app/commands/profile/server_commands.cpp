/*
 * Most functions here pass a single store call to `run_store_operation`, which locks the profile,
 * runs it and turns failures into sentences. `update_server` is the exception: it first takes the
 * sessions lock, reads the networks, checks for running connections and validates the details, and
 * only then writes in one transaction. Its reading and its writing are separate store operations,
 * so the profile lock is released between them while the sessions lock is not.
 */
#include "app/commands/profile/server_commands.hpp"

#include <utility>

#include "app/commands/profile/profile_frame.hpp"
#include "app/commands/session_access.hpp"
#include "core/profile/servers/bouncer_networks.hpp"
#include "core/profile/servers/removed_servers.hpp"
#include "core/profile/servers/server_details_validation.hpp"
#include "core/profile/servers/server_removal.hpp"

namespace vorn {
namespace {

// The ids of the live networks whose bouncer is `id`, in id order.
Result<std::vector<std::int64_t>> network_ids_of(const Profile& profile, std::int64_t id) {
    auto servers = run_store_operation(
        profile, [](ProfileStore& store) { return select_live_servers(store); });
    if (!servers) {
        return fail(std::move(servers).error());
    }
    std::vector<std::int64_t> networks;
    for (const auto& server : *servers) {
        // `parent_id` is empty for a top-level server, and an empty value never equals an id, so
        // only networks match.
        if (server.parent_id == id) {
            networks.push_back(server.id);
        }
    }
    return networks;
}

}  // namespace

Result<std::vector<SavedServer>> list_servers(const Profile& profile) {
    return run_store_operation(profile,
                               [](ProfileStore& store) { return select_live_servers(store); });
}

Result<std::vector<SavedServer>> list_archived_servers(const Profile& profile) {
    return run_store_operation(
        profile, [](ProfileStore& store) { return list_archived_servers_rows(store); });
}

Result<void> update_server(std::int64_t id, const NewServer& server, const ServerDetails& details,
                           const Profile& profile, Sessions& sessions) {
    // This guard must live until the function returns, or a connection could start between the
    // check and the write. It is taken before the profile lock; code that needs both should keep
    // that order, so that two threads can't block each other.
    auto running = sessions.try_lock();
    if (!running) {
        return fail(Error{std::string(kConnectionsUnavailable)});
    }
    auto networks = network_ids_of(profile, id);
    if (!networks) {
        return fail(std::move(networks).error());
    }
    const auto& connections = *running.value();
    // An entry in the map is not enough to block the edit: one whose status is disconnected
    // doesn't count as active.
    if (session_is_active(connections, id)) {
        return fail(Error{std::string(kDisconnectBeforeEditing)});
    }
    for (const auto network : *networks) {
        if (session_is_active(connections, network)) {
            return fail(Error{std::string(kDisconnectBeforeEditing)});
        }
    }
    // The store gets the normalised copy and not the caller's details, so a username "  bob " is
    // saved as "bob". Bad details are refused before the fields or the server are looked at.
    auto normalised = validate_server_details(details);
    if (!normalised) {
        return fail(store_error_text(normalised.error()));
    }
    // The fields and the details land together or not at all: a failed
    // details write must not leave half an edit saved behind a failure.
    return run_store_operation(profile, [&](ProfileStore& store) -> Result<void, ProfileError> {
        // An immediate transaction claims SQLite's write lock at the start, so a busy database
        // shows up here and not halfway through the edit.
        auto transaction = store.begin(TransactionKind::Immediate);
        if (!transaction) {
            return fail(std::move(transaction).error());
        }
        // Leaving before `commit()` drops the transaction, which undoes what was written so far.
        if (auto row = update_server_row(store, id, server); !row) {
            return row;
        }
        if (auto saved = save_server_details(store, id, *normalised); !saved) {
            return saved;
        }
        return transaction->commit();
    });
}

Result<void> delete_archived_server(std::int64_t id, bool confirmed, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return delete_server_history(store, id, confirmed); });
}

Result<std::uint64_t> pending_credential_cleanup(const Profile& profile) {
    // The return type is spelled out because the two returns yield different types, a failure and
    // a number.
    return run_store_operation(profile,
                               [](ProfileStore& store) -> Result<std::uint64_t, ProfileError> {
                                   auto pending = pending_credential_cleanups(store);
                                   if (!pending) {
                                       return fail(std::move(pending).error());
                                   }
                                   return static_cast<std::uint64_t>(pending->size());
                               });
}

Result<void> set_network_connect(std::int64_t id, bool connect, const Profile& profile) {
    return run_store_operation(
        profile, [&](ProfileStore& store) { return set_network_autoconnect(store, id, connect); });
}

}  // namespace vorn
