// The profile upgrade that an older profile waits for at start-up, and the
// backup copies that upgrades leave beside the database.
#pragma once

#include <string>
#include <vector>

#include "app/shell/profile_state.hpp"
#include "core/base/result.hpp"
#include "core/profile/database/backup.hpp"
#include "core/profile/database/backup_files.hpp"

namespace vorn {

inline constexpr std::string_view kProfileUpgradeFailed =
    "The profile could not be upgraded. Check access and available disk space. vorn will not "
    "retry automatically.";

// True while no profile database is open.
Result<bool> profile_needs_upgrade(const Profile& profile);

// Backs the profile up, upgrades it and opens it in place, with its general
// settings in force; nothing when a database is open already.
Result<void> upgrade_profile(const Profile& profile);

// The same with the upgrade's options, which only tests replace.
Result<void> upgrade_profile_with(const Profile& profile, const UpgradeOptions& options);

// The backup copies beside the profile, by name.
Result<std::vector<BackupFile>> list_backups(const Profile& profile);

Result<DeletedBackups> delete_backups(const std::vector<std::string>& names, bool confirmed,
                                      const Profile& profile);

}  // namespace vorn
