// What a blocking task that touches saved secrets carries from the `Profile`
// state: the store, its own copy of the service name, and shared handles of
// the credential lock and the profile database that the command was given.
//
// The bodies run on the blocking pool. Their lock order is fixed: the
// credential lock first, then the database lock for one store call at a
// time, released before the next call to the credential store.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell/credentials/credential_store.hpp"
#include "app/shell/profile_state.hpp"
#include "core/base/result.hpp"

namespace vorn {

struct SecretTaskContext {
    std::reference_wrapper<CredentialStore> store;
    std::string service_name;
    CredentialLockHandle credential_lock;
    ProfileHandle database;
};

// The context of a command holding `database` (the handle the profile state
// lent it), on the system's credential store.
inline SecretTaskContext secret_task_context(const Profile& profile, ProfileHandle database,
                                             CredentialStore& store = system_credential_store()) {
    return {store, profile.service_name, profile.credential_lock, std::move(database)};
}

// A service name the store can file entries under: not empty, no NUL.
bool usable_service_name(std::string_view service);

// The store of an open profile under its lock, or the sentence for a broken
// lock or a profile that waits for its upgrade.
Result<ProfileDatabase::Guard, Error> lock_open_profile(ProfileDatabase& database);

}  // namespace vorn
