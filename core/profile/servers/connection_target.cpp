// Resolving a saved server id to the record a connection is opened with.
#include "core/profile/servers/connection_target.hpp"

#include <algorithm>

#include "core/profile/servers/server_refusals.hpp"

namespace vorn {
namespace {

// Finds the requested record by a linear search and, if it has a parent, searches the same list
// again for the bouncer. The pointers and references handed on point into the caller's vector, so
// changing that vector can leave a target dangling.
const SavedServer* find_record(const std::vector<SavedServer>& servers, std::int64_t id) {
    const auto found = std::find_if(servers.begin(), servers.end(),
                                    [id](const SavedServer& server) { return server.id == id; });
    return found == servers.end() ? nullptr : &*found;
}

}  // namespace

Result<ConnectionTarget, ProfileError> resolve_connection_target(
    const std::vector<SavedServer>& servers, std::int64_t server_id) {
    const SavedServer* requested = find_record(servers, server_id);
    if (requested == nullptr) {
        return fail(ProfileError::invalid(std::string(kServerNotFound)));
    }
    // Taken from the requested record before the branch, so a network never picks up its bouncer's
    // channels or commands.
    const auto& autojoin = requested->details.autojoin;
    const auto& on_connect = requested->details.on_connect;
    if (!requested->parent_id) {
        return ConnectionTarget{*requested, requested->id, autojoin,
                                on_connect, std::nullopt,  true};
    }
    const SavedServer* bouncer = find_record(servers, *requested->parent_id);
    if (bouncer == nullptr) {
        return fail(ProfileError::invalid(std::string(kBouncerGone)));
    }
    // For network 4 under bouncer 1, server and server_id come from record 1, while netid comes
    // from record 4.
    return ConnectionTarget{*bouncer, bouncer->id, autojoin, on_connect, requested->netid, false};
}

Result<void, ProfileError> require_readable_details(const SavedServer& server) {
    // Resolving a target does not look at this flag, so the check has to be called separately.
    if (server.details_unreadable) {
        return fail(ProfileError::invalid(std::string(kServerSettingsUnreadable)));
    }
    return {};
}

}  // namespace vorn
