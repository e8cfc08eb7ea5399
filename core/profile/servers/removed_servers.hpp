// Removed servers whose saved secrets may still sit in the credential store.
//
// Removing a server from the profile and deleting its secrets are two steps
// on two stores, and the second can fail; `removed_servers` remembers, for
// every id that ever left the live list, whether that deletion is still due.
// The same rows keep those ids reserved, so a new server never inherits the
// secrets filed under an old one's id.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/profile_store.hpp"

namespace vorn {

// The ids whose secrets still wait for deletion, ascending.
Result<std::vector<std::int64_t>, ProfileError> pending_credential_cleanups(ProfileStore& store);

// Records that the secrets of `server_id` are gone; an id without a row, or
// one already marked, is no failure.
Result<void, ProfileError> mark_credentials_cleaned(ProfileStore& store, std::int64_t server_id);

}  // namespace vorn
