// `Profile`: the shared state through which commands reach the profile
// database and the saved secrets, built once at start-up and kept for the
// life of the process.
//
// The database slot holds the handle of the open profile database, and is
// empty while the profile waits for its upgrade (the upgrade fills it). Its
// own lock is held only to copy the handle out, so finding the database never
// waits for the database lock: that one is taken for one store call at a
// time, by a command or on the blocking pool, never on a worker that carries
// connections (runtime.hpp).
//
// `credential_lock` guards no data. It keeps the writers of secrets, the
// insert of a new server with the erasure of stale secrets under its id, and
// the clean-up of removed servers' secrets from overlapping. It is always
// taken before the database lock, and the database lock is never held across
// a credential-store call.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/poisoning_lock.hpp"
#include "core/profile/database/shared_profile.hpp"
#include "core/profile/settings/settings_holder.hpp"

namespace vorn {

// The application identifier: the data folder's name and the service name
// under which every secret is filed.
inline constexpr std::string_view kApplicationIdentifier = "app.vorn.desktop";

inline constexpr const char* kCredentialLockPoisoned = "credential lock poisoned";
inline constexpr const char* kDatabaseSlotPoisoned = "profile database slot poisoned";

// What commands answer when a shared lock's holder failed, or the profile
// waits for its upgrade.
inline constexpr std::string_view kProfileUnavailable = "The local profile is unavailable.";
inline constexpr std::string_view kProfileNeedsUpgrade = "The local profile needs an upgrade.";
inline constexpr std::string_view kCredentialLockUnavailable =
    "The system credential store is unavailable.";

using CredentialLock = PoisoningLock<std::monostate, std::mutex, OffConnectionWorkers>;
using CredentialLockHandle = std::shared_ptr<CredentialLock>;

inline CredentialLockHandle make_credential_lock() {
    return std::make_shared<CredentialLock>(kCredentialLockPoisoned);
}

// The open database's handle; null while the profile needs an upgrade.
using DatabaseSlot = PoisoningLock<ProfileHandle, std::mutex, OffConnectionWorkers>;
using DatabaseSlotHandle = std::shared_ptr<DatabaseSlot>;

inline DatabaseSlotHandle make_database_slot(ProfileHandle database) {
    return std::make_shared<DatabaseSlot>(kDatabaseSlotPoisoned, std::move(database));
}

struct Profile {
    std::filesystem::path db_path;
    std::string service_name;
    CredentialLockHandle credential_lock;
    SettingsHandle settings_holder;
    DatabaseSlotHandle database_slot;
};

// The credential service name: a copy of the application identifier.
inline std::string credential_service_name(std::string_view identifier) {
    return std::string(identifier);
}

}  // namespace vorn
