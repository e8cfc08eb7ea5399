// How command bodies reach the profile: the open database handle the
// `Profile` state lends out, and a saved server's record read through it.
//
// Failures come back as the sentences the interface shows. The state's slot
// is held only to copy the handle, so it is never held while anyone waits
// for the database lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/profile_state.hpp"
#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/servers/saved_servers.hpp"

namespace vorn {

// A second handle of the open profile database, copied out of the slot
// without taking the database lock (a broken database lock shows when the
// caller takes it). "The local profile is unavailable." when the slot's lock
// is broken, "The local profile needs an upgrade." while the slot is empty.
Result<ProfileHandle> profile_database(const Profile& profile);

// The live saved servers and bouncer networks of the open database, read
// under its lock; the texts of a broken lock, a waiting upgrade or a store
// error.
Result<std::vector<SavedServer>> list_live_servers(ProfileDatabase& database);

// A copy of the live saved server or bouncer network with that id (a
// network's id finds the network's own record). "Server not found." when
// none has it; the texts of profile_database; a store error's display text.
Result<SavedServer> find_server(const Profile& profile, std::int64_t server_id);

// The sentence a store failure shows the user.
Error store_error_text(const ProfileError& error);

}  // namespace vorn
