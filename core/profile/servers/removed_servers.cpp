// The two statements over `removed_servers`; the rows themselves are written
// by the removal of a server and by the bouncer-network operations.
#include "core/profile/servers/removed_servers.hpp"

#include "core/profile/database/bound_statements.hpp"

namespace vorn {

Result<std::vector<std::int64_t>, ProfileError> pending_credential_cleanups(ProfileStore& store) {
    return sql::query_integers(
        store, "SELECT id FROM removed_servers WHERE credentials_pending=1 ORDER BY id");
}

Result<void, ProfileError> mark_credentials_cleaned(ProfileStore& store, std::int64_t server_id) {
    return sql::execute_bound(store, "UPDATE removed_servers SET credentials_pending=0 WHERE id=?1",
                              server_id);
}

}  // namespace vorn
