// The saved servers as the interface reads and edits them: live and archived
// lists, the edit of a top-level server, the final deletion of an archived
// one, the removed servers whose secrets still wait, and a network's
// automatic connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/profile_state.hpp"
#include "app/shell/shared_states.hpp"
#include "core/base/result.hpp"
#include "core/profile/servers/saved_servers.hpp"
#include "core/profile/servers/server_details.hpp"

namespace vorn {

inline constexpr std::string_view kDisconnectBeforeEditing =
    "Disconnect this server and its networks before editing it.";

Result<std::vector<SavedServer>> list_servers(const Profile& profile);

Result<std::vector<SavedServer>> list_archived_servers(const Profile& profile);

// Rewrites a top-level server's fields and details together, while neither
// it nor any of its networks runs; `Sessions` stays locked throughout, so
// none can start meanwhile.
Result<void> update_server(std::int64_t id, const NewServer& server, const ServerDetails& details,
                           const Profile& profile, Sessions& sessions);

Result<void> delete_archived_server(std::int64_t id, bool confirmed, const Profile& profile);

// How many removed servers still have saved secrets to delete.
Result<std::uint64_t> pending_credential_cleanup(const Profile& profile);

Result<void> set_network_connect(std::int64_t id, bool connect, const Profile& profile);

}  // namespace vorn
