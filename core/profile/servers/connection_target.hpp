// What a connect flow opens for a saved server id: the record whose address,
// identity and secrets the connection uses (a network's bouncer, or the
// server itself) and the channels and commands of the requested record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/servers/saved_servers.hpp"

namespace vorn {

// Refers into the list it was resolved in, which must outlive it.
struct ConnectionTarget {
    const SavedServer& server;
    // The bouncer's id for a network, the server's own id otherwise.
    std::int64_t server_id;
    // The requested record's own lists; empty for a network, which never
    // has details of its own.
    const std::vector<std::string>& autojoin;
    const std::vector<std::string>& on_connect;
    // The requested network's netid; not set for a top-level server.
    std::optional<std::string> netid;
    // True when the requested record has no bouncer.
    bool top_level;
};

// Resolves `server_id` within `servers` (normally the live list); reads no
// database. "Server not found." or "This network's bouncer no longer exists.".
Result<ConnectionTarget, ProfileError> resolve_connection_target(
    const std::vector<SavedServer>& servers, std::int64_t server_id);
// The target would point into a list that is gone.
Result<ConnectionTarget, ProfileError> resolve_connection_target(std::vector<SavedServer>&&,
                                                                 std::int64_t) = delete;

// Refuses a record whose stored details did not read, so that a connection is
// never opened without settings such as its own proxy.
Result<void, ProfileError> require_readable_details(const SavedServer& server);

}  // namespace vorn
