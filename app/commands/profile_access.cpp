/*
 * Copies the open database handle out of the profile state and reads saved servers through it.
 * `find_server` joins the steps: it borrows the handle, lists the live servers under the database
 * lock and searches that list once the lock is released. Errors become display sentences on the
 * way, so callers can pass them on unchanged.
 */
#include "app/commands/profile_access.hpp"

#include <string>
#include <utility>

#include "app/shell/tasks/secret_task_context.hpp"
#include "core/profile/servers/server_refusals.hpp"

namespace vorn {

Result<ProfileHandle> profile_database(const Profile& profile) {
    // A missing slot gets the same sentence as a broken slot lock.
    if (!profile.database_slot) {
        return fail(Error{std::string(kProfileUnavailable)});
    }
    auto slot = profile.database_slot->try_lock();
    if (!slot) {
        return fail(Error{std::string(kProfileUnavailable)});
    }
    if (!*slot.value()) {
        return fail(Error{std::string(kProfileNeedsUpgrade)});
    }
    return *slot.value();
}

Result<std::vector<SavedServer>> list_live_servers(ProfileDatabase& database) {
    auto guard = lock_open_profile(database);
    if (!guard) {
        return fail(std::move(guard).error());
    }
    auto servers = select_live_servers(**guard.value());
    if (!servers) {
        return fail(store_error_text(servers.error()));
    }
    return std::move(servers).value();
}

Result<SavedServer> find_server(const Profile& profile, std::int64_t server_id) {
    auto database = profile_database(profile);
    if (!database) {
        return fail(std::move(database).error());
    }
    auto servers = list_live_servers(**database);
    if (!servers) {
        return fail(std::move(servers).error());
    }
    for (SavedServer& server : *servers) {
        if (server.id == server_id) {
            // The list is this function's own copy, so the match can be moved out.
            return std::move(server);
        }
    }
    return fail(Error{std::string(kServerNotFound)});
}

Error store_error_text(const ProfileError& error) {
    return Error{error.display_text()};
}

}  // namespace vorn
