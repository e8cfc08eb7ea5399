/*
 * Adds saved servers, removes them and erases their secrets; the credential work runs on the
 * blocking executor while the coroutine waits. A removal has three stages: profile rows and
 * `Sessions` entries go together under both locks, the connections are stopped after both locks
 * are released, and the credential deletion is awaited last. `Removal` carries the ids and
 * connection handles from the first stage to the later ones. A later retry reads the pending ids
 * from the profile and joins the same deletion path.
 */
#include "app/commands/profile/server_lifecycle_commands.hpp"

#include <algorithm>
#include <utility>

#include "app/commands/profile/profile_frame.hpp"
#include "app/commands/profile_access.hpp"
#include "app/commands/session_access.hpp"
#include "app/shell/tasks/secret_task_context.hpp"
#include "app/shell/tasks/server_tasks.hpp"
#include "core/journal/task_answer.hpp"
#include "core/profile/servers/removed_servers.hpp"
#include "core/profile/servers/server_details_validation.hpp"
#include "core/profile/servers/server_refusals.hpp"
#include "core/profile/servers/server_removal.hpp"
#include "core/session/supervision/connection_start.hpp"

namespace vorn {
namespace {

// The profile half of a removal, under `Sessions` and then the database
// lock: the ids whose secrets are to be erased, and the connections taken
// out of `Sessions`, in the order in which they are to be stopped.
struct Removal {
    std::vector<std::int64_t> removed_ids;  // the server, then its networks
    std::vector<ConnectionHandle> stopped;
};

// Holds `Sessions` until it returns, so no connection can be entered for an id between the removal
// of its row and the search of the map. Every early return comes before the map is changed, so a
// failure leaves all entries in place.
Result<Removal> remove_from_profile(std::int64_t id, bool keep_history, const Profile& profile,
                                    Sessions& sessions) {
    auto running = sessions.try_lock();
    if (!running) {
        return fail(sentence_error(kConnectionsUnavailable));
    }
    auto database = profile_database(profile);
    if (!database) {
        return fail(std::move(database).error());
    }
    Removal removal;
    {
        auto store = lock_open_profile(**database);
        if (!store) {
            return fail(std::move(store).error());
        }
        // Read before the removal rewrites or deletes the networks' rows.
        auto servers = select_live_servers(**store.value());
        if (!servers) {
            return fail(store_error_text(servers.error()));
        }
        auto removed = remove_saved_server(**store.value(), id, keep_history, true);
        if (!removed) {
            return fail(store_error_text(removed.error()));
        }
        removal.removed_ids.push_back(id);
        // For a bouncer 1 with networks 3 and 4 the list becomes 1, 3, 4; a server without
        // networks stays alone in it.
        const auto networks = network_ids_of_server(*servers, id);
        removal.removed_ids.insert(removal.removed_ids.end(), networks.begin(), networks.end());
        SessionMap& map = **running;
        for (const std::int64_t removed_id : removal.removed_ids) {
            auto entry = map.find(removed_id);
            if (entry != map.end()) {
                // The handle is moved out first because the erase destroys the entry that holds
                // it. An id without an entry has nothing to stop and is skipped.
                removal.stopped.push_back(std::move(entry->second.handle));
                map.erase(entry);
            }
        }
    }
    return removal;
}

}  // namespace

// An unset `parent_id` equals no id, so top-level servers are passed over. Without a match the
// list is empty.
std::vector<std::int64_t> network_ids_of_server(const std::vector<SavedServer>& servers,
                                                std::int64_t id) {
    std::vector<std::int64_t> ids;
    for (const SavedServer& server : servers) {
        if (server.parent_id == id) {
            ids.push_back(server.id);
        }
    }
    return ids;
}

asio::awaitable<Result<std::int64_t>> add_server(NewServer server, ServerDetails details,
                                                 const Profile& profile, Runtime& runtime) {
    auto validated = validate_server_details(std::move(details));
    if (!validated) {
        co_return fail(store_error_text(validated.error()));
    }
    auto database = profile_database(profile);
    if (!database) {
        co_return fail(std::move(database).error());
    }
    // The task runs on another thread, so it owns its context, server and details instead of
    // referring to this coroutine's variables.
    auto task = [context = secret_task_context(profile, std::move(database).value()),
                 server = std::move(server), details = std::move(validated).value()]() {
        return blocking_add_server(context, server, details);
    };
    auto added = co_await answer_of(runtime.blocking_executor(), std::move(task));
    // No answer at all gets a fixed sentence; an answer that arrived is passed on below, with its
    // own error if the store refused.
    if (!added) {
        co_return fail(sentence_error(kProfileUnavailable));
    }
    co_return std::move(*added);
}

asio::awaitable<Result<ServerRemoved>> remove_server(std::int64_t id, bool keep_history,
                                                     bool confirmed, const Profile& profile,
                                                     Sessions& sessions, Runtime& runtime) {
    // Tested before a lock is taken or a row is touched, so an unconfirmed call changes nothing.
    if (!confirmed) {
        co_return fail(sentence_error(kConfirmServerRemoval));
    }
    auto removal = remove_from_profile(id, keep_history, profile, sessions);
    if (!removal) {
        co_return fail(std::move(removal).error());
    }
    // Out of `Sessions` already, so no command reaches them while they stop.
    for (ConnectionHandle& connection : removal->stopped) {
        stop_connection(connection);
    }
    // Gives up the handles before the wait, so this coroutine does not keep them alive while
    // secrets are erased.
    removal->stopped.clear();
    // A network may have secrets saved under its own id too.
    auto left =
        co_await delete_saved_credentials(std::move(removal->removed_ids), profile, runtime);
    // The server is already gone, so a failed deletion is no error of the removal: it only makes
    // the flag false. If one of three ids could not be erased, `left` is 1 and the flag is false
    // too.
    co_return ServerRemoved{left.has_value() && *left == 0};
}

asio::awaitable<Result<std::uint64_t>> retry_credential_cleanup(const Profile& profile,
                                                                Runtime& runtime) {
    auto pending = run_store_operation(
        profile, [](ProfileStore& store) { return pending_credential_cleanups(store); });
    if (!pending) {
        co_return fail(std::move(pending).error());
    }
    co_return co_await delete_saved_credentials(std::move(pending).value(), profile, runtime);
}

// `profile`, `runtime` and `store` are held by reference across the wait, so the caller must keep
// them alive until the coroutine ends; `ids` is its own copy.
asio::awaitable<Result<std::uint64_t>> delete_saved_credentials(std::vector<std::int64_t> ids,
                                                                const Profile& profile,
                                                                Runtime& runtime,
                                                                CredentialStore& store) {
    auto database = profile_database(profile);
    if (!database) {
        co_return fail(std::move(database).error());
    }
    auto task = [context = secret_task_context(profile, std::move(database).value(), store),
                 ids = std::move(ids)]() {
        return static_cast<std::uint64_t>(blocking_clean_removed_credentials(context, ids));
    };
    auto left = co_await answer_of(runtime.blocking_executor(), std::move(task));
    // Without an answer the number of remaining ids is unknown, so this is an error and not a
    // count of zero.
    if (!left) {
        co_return fail(sentence_error(kCredentialLockUnavailable));
    }
    co_return *left;
}

}  // namespace vorn
